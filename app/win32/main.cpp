// Start-up on Windows: a GUI program entered through wWinMain; the command line is not read.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/Application.h"
#include "app/win32/Win32WidgetSet.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  TWin32WidgetSet widgets;
  return RunProgram(widgets);
}
