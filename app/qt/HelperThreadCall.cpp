#include "app/qt/HelperThreadCall.h"

#include <QEventLoop>

#include <exception>
#include <thread>

void CallOnHelperThread(const std::function<void()>& AWork) {
  std::exception_ptr error;
  QEventLoop waiting;
  std::thread helper([&] {
    try {
      AWork();
    } catch (...) {
      error = std::current_exception();
    }
    // Queued, so that the quit reaches the loop even if it has not started yet.
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec(QEventLoop::ExcludeUserInputEvents);
  // The loop also ends early when the application is told to exit; the work still ends first.
  helper.join();
  if (error) std::rethrow_exception(error);
}
