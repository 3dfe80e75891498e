#pragma once

// What the tests of the window on its Win32 backend share: the program with its window made and
// shown, the native controls, the pumping of messages while a state is awaited, and the reading
// of state back with window messages.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/win32/Win32WidgetSet.h"
#include "tests/app/TestProgram.h"
#include "tests/support/TempTree.h"

// The longest an expected state is waited for.
constexpr std::chrono::milliseconds kDeadline = std::chrono::seconds(10);

// The text of AWindow (GetWindowTextW).
std::wstring Text(HWND AWindow);

// The class name of AWindow.
std::wstring ClassOf(HWND AWindow);

// The rectangle of the child AControl in its parent's client coordinates.
RECT ChildRect(HWND AControl);

// The text of row ARow of the list view AList, as LVM_GETITEMTEXTW gives it.
std::wstring RowText(HWND AList, int ARow);

// The colours the screen shows in ARect (screen coordinates), row by row.
std::vector<COLORREF> ScreenPixels(const RECT& ARect);

// The rectangle of AControl's client area on the screen.
RECT ScreenClientRect(HWND AControl);

// The luminance of AColour, 0 (black) to 1 (white).
double Luminance(COLORREF AColour);

class Win32WindowTest : public ::testing::Test {
 public:
  // Shows the window and waits until it is in front with the focus in Edit1.
  void SetUp() override;

  // The native control of AControl: the child whose id is its position among the components.
  HWND Child(const TComponent* AControl) const;

  // Handles messages until ACondition holds or AWait has passed; returns whether it held.
  bool Pump(const std::function<bool()>& ACondition, std::chrono::milliseconds AWait = kDeadline);

  // The colours AControl's client area shows on the screen, row by row, once it has been drawn:
  // read until two readings a little apart agree.
  std::vector<COLORREF> ShownPixels(HWND AControl);

  // Types the input and clicks Button1 (BM_CLICK); returns when Button1Click has returned.
  void Search(const std::string& ASpec, const std::string& ADirectory, bool ASubDirs);

  // The text of every row of the list.
  std::vector<std::wstring> Lines() const;

  // Runs rummage-read-rows.exe, from beside this test's program, on the list for ARows (every
  // row when empty) while handling the window's messages, which the list answers meanwhile;
  // returns the lines it wrote (the row count, then each row's text), or nothing when it failed.
  std::vector<std::wstring> ReadRowsFromAnotherProcess(const std::vector<int>& ARows);

  // APath as a row shows it.
  static std::wstring Lowered(const std::string& APath);

  TWin32WidgetSet widgets;                 // the backend
  TTestProgram program{widgets};           // the program, with Form1 made
  const TTempTree& tree = program.Tree();  // the program's fixture folder
  TForm1* form = Form1;                    // the main window
  HWND window = nullptr;                   // its native window
  HWND edit1 = nullptr, edit2 = nullptr, list = nullptr, button = nullptr, panel = nullptr,
       checkBox = nullptr;  // its controls
};
