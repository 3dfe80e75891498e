#pragma once

#include <QApplication>

// The program's application object. An exception that escapes the handling of any event is
// handed to HandleException instead of ending the program.
class TApplication : public QApplication {
 public:
  TApplication(int& AArgc, char** AArgv);

  bool notify(QObject* AReceiver, QEvent* AEvent) override;
};
