#pragma once

#include <QApplication>

// The program's application object. The toolkit is given none of the program's arguments, so
// that none of them changes the window. An exception that escapes the handling of any event is
// handed to HandleException instead of ending the program.
class TApplication : public QApplication {
 public:
  TApplication();

  bool notify(QObject* AReceiver, QEvent* AEvent) override;
};
