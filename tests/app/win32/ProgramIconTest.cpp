// The window program's icon: the resource made from data/rummage-demo.svg, linked in here as in
// rummage-demo.exe, is what the window shows, at the system's large and small icon sizes.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include "app/Unit1.h"
#include "app/win32/Win32WidgetSet.h"
#include "tests/app/TestProgram.h"

namespace {

// The width of AIcon's image, in pixels; 0 when it cannot be read.
int IconWidth(HICON AIcon) {
  ICONINFO info{};
  if (GetIconInfo(AIcon, &info) == 0) return 0;
  BITMAP bitmap{};
  const int read =
      GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return read == 0 ? 0 : bitmap.bmWidth;
}

TEST(ProgramIconTest, TheWindowShowsTheProgramsIconAtBothSizes) {
  TWin32WidgetSet widgets;
  TTestProgram program(widgets);
  auto* window = static_cast<HWND>(Win32Window(*Form1));
  ASSERT_NE(window, nullptr);
  const HICON stock = LoadIconW(nullptr, IDI_APPLICATION);
  for (const auto& [kind, width] :
       {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
    ASSERT_NE(icon, nullptr) << "icon kind " << kind;
    EXPECT_NE(icon, stock) << "icon kind " << kind;
    EXPECT_EQ(IconWidth(icon), GetSystemMetrics(width)) << "icon kind " << kind;
  }
}

}  // namespace
