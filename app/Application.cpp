/*
 * Runs the program from start to exit code. RunProgram keeps the application and screen objects on
 * its stack, publishes them through two globals, makes the main window and enters the message
 * loop. An exception leaving that work is shown by HandleException and turns the exit code into 1.
 * Owned components are deleted before the globals are cleared, so their destructors can still
 * reach both objects.
 */
#include "app/Application.h"

#include <new>
#include <stdexcept>

#include "app/Unit1.h"

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

void TApplication::Run() {
  if (FMainForm != nullptr) FWidgetSet.Run(*FMainForm);
}

void TApplication::ProcessMessages() { FWidgetSet.ProcessMessages(); }

void TApplication::HandleException(const std::exception_ptr& AError) noexcept {
  try {
    if (Screen != nullptr) Screen->SetCursor(TCursor::Default);
    FWidgetSet.ShowError(ErrorText(AError));
  } catch (...) {
    // Reporting failed too (memory is exhausted): nothing further can be shown.
  }
}

void TScreen::SetCursor(TCursor ACursor) {
  FWidgetSet.SetCursor(ACursor);
  FCursor = ACursor;
}

std::string ErrorText(const std::exception_ptr& AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const std::bad_alloc&) {
    // Must precede std::exception, its base class, or what() would be returned instead of this
    // fixed text.
    return "Out of memory";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown error";
  }
}

int RunProgram(TWidgetSet& AWidgetSet, const std::function<void(TForm1&)>& APrepare) {
  TApplication application(AWidgetSet);
  TScreen screen(AWidgetSet);
  Application = &application;
  Screen = &screen;
  int status = 0;
  try {
    application.CreateForm(Form1);
    if (APrepare) APrepare(*Form1);
    application.Run();
  } catch (...) {
    application.HandleException(std::current_exception());
    status = 1;
  }
  // The application's clean-up frees the window, its controls and Rummage1.
  while (application.ComponentCount() > 0) {
    delete application.Components(application.ComponentCount() - 1);
  }
  Form1 = nullptr;
  Screen = nullptr;
  Application = nullptr;
  return status;
}
