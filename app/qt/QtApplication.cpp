#include "app/qt/QtApplication.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/Application.h"

namespace {

// The command line the toolkit sees: the program's name alone. The toolkit keeps references to
// both for the application's whole life.
int gArgumentCount = 1;
char gProgramName[] = "rummage-demo";
char* gArguments[] = {gProgramName, nullptr};

// The line the program ends with when the toolkit cannot start.
constexpr const char* kNoDisplay =
    "rummage-demo: cannot start: it needs a graphical display, and none could be opened\n";

// A message the toolkit gave while it started, held until it has.
struct THeldMessage {
  QtMsgType Type;        // its kind
  const char* File;      // the source file that gave it (a static string, or null)
  int Line;              // the line there
  const char* Function;  // the function there (a static string, or null)
  const char* Category;  // its logging category (a static string)
  QString Text;          // the message
};

// The handler in place before the start, which the held messages go to. Other threads read it
// while the handler below is installed; it is set before that.
std::atomic<QtMessageHandler> gPrevious{nullptr};
// The thread that makes the application object; messages of other threads are not held.
std::atomic<std::thread::id> gStartingThread;
// The starting thread's messages, in order; only that thread touches them.
std::vector<THeldMessage> gHeld;
// A start is in progress (the handler below is installed); only the starting thread reads it.
bool gStarting = false;

// The message handler while the toolkit starts.
void HandleStartMessage(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText) {
  if (AType == QtFatalMsg) {
    // The toolkit could not start; it would abort once this returns.
    std::fputs(kNoDisplay, stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (std::this_thread::get_id() != gStartingThread.load()) {
    gPrevious.load()(AType, AContext, AText);
    return;
  }
  gHeld.push_back(
      {AType, AContext.file, AContext.line, AContext.function, AContext.category, AText});
}

}  // namespace

TToolkitStart::TToolkitStart() {
  gStartingThread.store(std::this_thread::get_id());
  gStarting = true;
  // The handler in place (put back at once), known before the one below can be called.
  const QtMessageHandler previous = qInstallMessageHandler(nullptr);
  qInstallMessageHandler(previous);
  gPrevious.store(previous);
  qInstallMessageHandler(HandleStartMessage);
}

TToolkitStart::~TToolkitStart() {
  if (gStarting) Started();
}

void TToolkitStart::Started() {
  qInstallMessageHandler(gPrevious.load());
  gStarting = false;
  for (const THeldMessage& message : gHeld) {
    const QMessageLogContext context(message.File, message.Line, message.Function,
                                     message.Category);
    gPrevious.load()(message.Type, context, message.Text);
  }
  gHeld.clear();
}

TQtApplication::TQtApplication() : QApplication(gArgumentCount, gArguments) { Started(); }

bool TQtApplication::notify(QObject* AReceiver, QEvent* AEvent) {
  bool handled = false;
  CallEventHandler([&] { handled = QApplication::notify(AReceiver, AEvent); });
  return handled;
}
