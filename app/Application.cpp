#include "app/Application.h"

#include "app/ApplicationErrors.h"

namespace {

// The command line the toolkit sees: the program's name alone. The toolkit keeps references to
// both for the application's whole life.
int gArgumentCount = 1;
char gProgramName[] = "rummage-demo";
char* gArguments[] = {gProgramName, nullptr};

}  // namespace

TApplication::TApplication() : QApplication(gArgumentCount, gArguments) {}

bool TApplication::notify(QObject* AReceiver, QEvent* AEvent) {
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}
