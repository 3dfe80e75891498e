/*
 * Turns key presses and mouse clicks into INPUT records for SendInput, and works out the screen
 * points to aim at. ClickWithMouse passes a window's middle to ClickAt; CloseBoxPoint only finds a
 * point, which the caller then clicks. Input is merely queued on return, so callers must handle
 * messages before they see its effect.
 */
#include "tests/app/win32/RealInput.h"

void PressKey(WORD AKey, const std::vector<WORD>& AModifiers) {
  std::vector<INPUT> inputs;
  const auto add = [&](WORD AVirtualKey, bool AUp) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = AVirtualKey;
    input.ki.dwFlags = AUp ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  for (WORD modifier : AModifiers) add(modifier, false);
  add(AKey, false);
  add(AKey, true);
  // Released in reverse order: 'C' with VK_CONTROL gives Ctrl down, C down, C up, Ctrl up.
  for (auto modifier = AModifiers.rbegin(); modifier != AModifiers.rend(); ++modifier) {
    add(*modifier, true);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void MoveMouseTo(POINT APoint) {
  // Absolute moves are given in 65536ths of the screen.
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Adding half the width rounds to the nearest unit: on a screen 1920 wide, x = 7 gives 239, not
  // 238. The 64-bit product cannot overflow.
  input.mi.dx = static_cast<LONG>((APoint.x * 65536LL + width / 2) / width);
  input.mi.dy = static_cast<LONG>((APoint.y * 65536LL + height / 2) / height);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof(INPUT));
}

void ClickAt(POINT APoint) {
  // The button records carry no position and act wherever the cursor is, so it moves first.
  SetCursorPos(APoint.x, APoint.y);
  INPUT inputs[2] = {};
  inputs[0].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].type = INPUT_MOUSE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

void ClickWithMouse(HWND AWindow) {
  RECT rect{};
  GetWindowRect(AWindow, &rect);
  ClickAt({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

namespace {

bool IsCloseBox(HWND AWindow, int AX, int AY) {
  return SendMessageW(AWindow, WM_NCHITTEST, 0, MAKELPARAM(AX, AY)) == HTCLOSE;
}

}  // namespace

bool CloseBoxPoint(HWND AWindow, POINT& APoint) {
  RECT frame{};
  if (GetWindowRect(AWindow, &frame) == 0) return false;
  POINT clientTop{0, 0};
  ClientToScreen(AWindow, &clientTop);
  // The caption lies between the frame's top and the client area, its buttons at its right: the
  // first row that holds the box gives its left and right edges, its middle column its bottom.
  for (int top = frame.top; top < clientTop.y; ++top) {
    for (int right = frame.right - 1; right > (frame.left + frame.right) / 2; --right) {
      if (!IsCloseBox(AWindow, right, top)) continue;
      int left = right;
      while (left > frame.left && IsCloseBox(AWindow, left - 1, top)) --left;
      const int middle = (left + right) / 2;
      int bottom = top;
      while (bottom + 1 < clientTop.y && IsCloseBox(AWindow, middle, bottom + 1)) ++bottom;
      // A box over columns 350 to 395 and rows 5 to 29 gives (372, 17).
      APoint = {middle, (top + bottom) / 2};
      return true;
    }
  }
  return false;
}
