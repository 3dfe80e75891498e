// Start-up on Qt: the toolkit, then the program.
#include "app/Application.h"
#include "app/qt/QtWidgetSet.h"

int main() {
  TQtWidgetSet widgets;
  return RunProgram(widgets);
}
