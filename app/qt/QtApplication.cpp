#include "app/qt/QtApplication.h"

#include "app/Application.h"

namespace {

// The command line the toolkit sees: the program's name alone. The toolkit keeps references to
// both for the application's whole life.
int gArgumentCount = 1;
char gProgramName[] = "rummage-demo";
char* gArguments[] = {gProgramName, nullptr};

}  // namespace

TQtApplication::TQtApplication() : QApplication(gArgumentCount, gArguments) {}

bool TQtApplication::notify(QObject* AReceiver, QEvent* AEvent) {
  bool handled = false;
  CallEventHandler([&] { handled = QApplication::notify(AReceiver, AEvent); });
  return handled;
}
