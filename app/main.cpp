// Start-up: creates the application object and the main window, and handles messages until
// the window has been closed.
#include <exception>

#include "app/Application.h"
#include "app/ApplicationErrors.h"
#include "app/Unit1.h"

int main() {
  TApplication application;
  try {
    TForm1 form;
    Form1 = &form;
    form.show();
    application.exec();
    Form1 = nullptr;
  } catch (...) {
    Form1 = nullptr;
    HandleException(std::current_exception());
    return 1;
  }
  return 0;
}
