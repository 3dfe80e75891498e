#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

// Keys and clicks as a user makes them: SendInput puts them in the system's input queue, from
// which they reach the window in front (or under the mouse) with their key state, and where a
// window that holds user input leaves them waiting. Window messages such as BM_CLICK or posted
// key messages would bypass both.

// Presses and releases AKey with the modifier keys AModifiers held.
void PressKey(WORD AKey, const std::vector<WORD>& AModifiers = {});

// Moves the mouse to APoint (screen coordinates).
void MoveMouseTo(POINT APoint);

// Moves the mouse to APoint (screen coordinates) and clicks the left button there.
void ClickAt(POINT APoint);

// Clicks the middle of AWindow with the mouse.
void ClickWithMouse(HWND AWindow);

// A point of AWindow's close box (screen coordinates), as the window itself answers
// WM_NCHITTEST along its caption; false when it has none.
bool CloseBoxPoint(HWND AWindow, POINT& APoint);
