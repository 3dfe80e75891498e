// rummage-close-window.exe: waits up to 30 seconds for the window of rummage-demo.exe to open,
// brings it to the front and clicks its close box with the mouse, as real input; then waits up
// to 30 seconds for the window to go. Exit status 0 once it has gone, 1 when no window opened,
// it had no close box or it stayed open. The installer's test uses it to show that the
// installed program opens its window and ends when the user closes it.
#include <cstdio>

#include "tests/app/win32/RealInput.h"

namespace {

constexpr int kTries = 300;       // of kPause each: 30 seconds
constexpr DWORD kPause = 100;     // milliseconds between two looks
constexpr int kClicksAtMost = 3;  // clicks tried, in case the first came before the window
                                  // could take input

HWND OpenWindow() {
  HWND window = FindWindowW(L"TRummageForm", L"TRummage Component Demo");
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

int Fail(const char* AWhat) {
  std::fprintf(stderr, "rummage-close-window: %s\n", AWhat);
  return 1;
}

}  // namespace

int main() {
  HWND window = nullptr;
  for (int tries = 0; tries < kTries && window == nullptr; ++tries) {
    window = OpenWindow();
    if (window == nullptr) Sleep(kPause);
  }
  if (window == nullptr) return Fail("the window did not open");
  for (int click = 0; click < kClicksAtMost; ++click) {
    SetForegroundWindow(window);
    POINT box{};
    if (!CloseBoxPoint(window, box)) return Fail("the window has no close box");
    ClickAt(box);
    for (int tries = 0; tries < kTries / kClicksAtMost; ++tries) {
      if (!IsWindow(window)) return 0;
      Sleep(kPause);
    }
  }
  return Fail("the window stayed open after its close box was clicked");
}
