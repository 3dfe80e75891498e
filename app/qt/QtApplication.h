#pragma once

#include <QApplication>

// While the toolkit starts (the application object's construction): its messages are held, and
// its failure to start, which it reports as a fatal message (no display could be opened, or no
// platform plugin could be loaded), ends the program with one line on standard error saying that
// it needs a graphical display, and exit status 1. Once it has started, the held messages go
// out as they came, and the toolkit's own message handling is in place again.
class TToolkitStart {
 protected:
  TToolkitStart();
  ~TToolkitStart();
  TToolkitStart(const TToolkitStart&) = delete;
  TToolkitStart& operator=(const TToolkitStart&) = delete;

  // The toolkit has started: hands out the held messages and ends the holding.
  void Started();
};

// The toolkit's application object. It is given none of the program's arguments, so that none
// of them changes the window. An exception that escapes the handling of any event is handed to
// the application's error handling instead of ending the program. Made under TToolkitStart.
class TQtApplication : private TToolkitStart, public QApplication {
 public:
  TQtApplication();

  bool notify(QObject* AReceiver, QEvent* AEvent) override;
};
