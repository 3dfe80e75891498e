#pragma once

#include <QApplication>

// The toolkit's application object. It is given none of the program's arguments, so that none
// of them changes the window. An exception that escapes the handling of any event is handed to
// the application's error handling instead of ending the program.
class TQtApplication : public QApplication {
 public:
  TQtApplication();

  bool notify(QObject* AReceiver, QEvent* AEvent) override;
};
