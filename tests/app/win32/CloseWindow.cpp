// rummage-close-window.exe: waits up to 30 seconds for the window of rummage-demo.exe to open,
// then asks it to close as the user's close box does (WM_CLOSE). Exit status 0 once the request
// has been posted, 1 when no window opened. The installer's test uses it to show that the
// installed program opens its window and ends when it is closed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main() {
  for (int tries = 0; tries < 300; ++tries) {
    HWND window = FindWindowW(L"TRummageForm", L"TRummage Component Demo");
    if (window != nullptr && IsWindowVisible(window)) {
      PostMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    }
    Sleep(100);
  }
  std::fprintf(stderr, "rummage-close-window: the window did not open\n");
  return 1;
}
