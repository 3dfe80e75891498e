#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "app/Form.h"
#include "app/WidgetSet.h"
#include "platform/Component.h"

// The application object: it owns the program's windows, runs the message loop over a toolkit
// (TWidgetSet) and is the application-wide error handling. The program makes one, with the
// screen object, and sets Application and Screen to them.
class TApplication : public TComponent {
 public:
  explicit TApplication(TWidgetSet& AWidgetSet) : TComponent(nullptr), FWidgetSet(AWidgetSet) {}

  // Makes a window of class T owned by the application and stores it in AReference before it
  // is shown; the first one made becomes the main window. Raises what T's constructor raises.
  template <class T>
  void CreateForm(T*& AReference) {
    auto* form = new T(this);
    AReference = form;
    if (FMainForm == nullptr) FMainForm = form;
  }

  // Shows the main window and handles messages until it has been closed.
  void Run();

  // Handles every message that is waiting and returns when none is left.
  void ProcessMessages();

  // The default error handling: sets the default cursor again and shows the text of AError
  // (ErrorText) in the error message box, then returns; the program goes on. Never throws.
  void HandleException(const std::exception_ptr& AError) noexcept;

  TForm* MainForm() const { return FMainForm; }
  TWidgetSet& WidgetSet() const { return FWidgetSet; }

 private:
  TWidgetSet& FWidgetSet;      // the toolkit
  TForm* FMainForm = nullptr;  // the first window made; owned as a component
};

// The screen object: the application-wide cursor.
class TScreen {
 public:
  explicit TScreen(TWidgetSet& AWidgetSet) : FWidgetSet(AWidgetSet) {}

  TCursor Cursor() const { return FCursor; }
  // Shows ACursor over all of the program's windows until it is set again.
  void SetCursor(TCursor ACursor);

 private:
  TWidgetSet& FWidgetSet;              // the toolkit
  TCursor FCursor = TCursor::Default;  // behind Cursor
};

// The program's application and screen objects, set while it runs.
extern TApplication* Application;
extern TScreen* Screen;

// The text shown for AError: what() of a std::exception, "Out of memory" for std::bad_alloc,
// "Unknown error" for anything else.
std::string ErrorText(const std::exception_ptr& AError);

// Calls AHandler, an event handler of the program; an exception escaping it goes to
// Application->HandleException. Used at every place where a toolkit calls into the program,
// since exceptions must not pass through a toolkit's frames.
template <class THandler>
void CallEventHandler(THandler&& AHandler) noexcept {
  try {
    std::forward<THandler>(AHandler)();
  } catch (...) {
    if (Application != nullptr) Application->HandleException(std::current_exception());
  }
}

class TForm1;

// The program: makes the application and screen objects over AWidgetSet, has the application
// make the main window Form1 (then calls APrepare on it, when given) and run until it is closed,
// and returns the exit code: 0, or 1 when the window could not be made (the error is shown
// first).
int RunProgram(TWidgetSet& AWidgetSet, const std::function<void(TForm1&)>& APrepare = {});
