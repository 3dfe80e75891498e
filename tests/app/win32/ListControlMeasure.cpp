// rummage-list-measure.exe: what a million lines cost in the two controls that could hold the
// found paths on Windows, measured under the system it runs on: a LISTBOX filled line by line
// (LB_INITSTORAGE, then LB_ADDSTRING for each), and the window's own virtual list view
// (TWin32ListBox over the found lines). Prints, for each, the time until the lines are shown and
// the memory the process took per line beyond the text. Not a test: a measurement, whose figures
// chose the list view (see app/win32/Win32ListBox.h).
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/win32/Win32ListBox.h"
#include "app/win32/Win32WidgetSet.h"
#include "platform/StringList.h"

namespace {

constexpr int kLines = 1000000;

// The process's private bytes (Wine does not keep this count: there it stays unchanged).
double PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof(counters));
  return static_cast<double>(counters.PrivateUsage);
}

std::string PathOf(int ALine) {
  return "C:\\Data\\Folder" + std::to_string(ALine % 1000) + "\\FILE" + std::to_string(ALine) +
         ".TXT";
}

void Report(const char* AControl, std::chrono::steady_clock::duration ATime, double ABytes,
            double AText) {
  std::printf("%-18s %8.0f ms  %6.1f bytes a line beyond the text\n", AControl,
              std::chrono::duration<double, std::milli>(ATime).count(), (ABytes - AText) / kLines);
}

}  // namespace

int main() {
  HWND parent = CreateWindowExW(0, L"Static", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
  double text = 0;
  for (int i = 0; i < kLines; ++i) text += static_cast<double>(PathOf(i).size());

  {
    HWND list = CreateWindowExW(0, L"ListBox", L"", WS_CHILD | WS_VISIBLE | LBS_NOINTEGRALHEIGHT, 0,
                                0, 300, 200, parent, nullptr, nullptr, nullptr);
    const double before = PrivateBytes();
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(list, LB_INITSTORAGE, kLines, static_cast<LPARAM>(text * sizeof(wchar_t)));
    for (int i = 0; i < kLines; ++i) {
      const std::wstring line = WideText(PathOf(i));
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    UpdateWindow(list);
    Report("LISTBOX", std::chrono::steady_clock::now() - start, PrivateBytes() - before, text);
    DestroyWindow(list);
  }
  {
    TStringList files;
    for (int i = 0; i < kLines; ++i) files.Add(PathOf(i));
    TWin32ListBox list(parent, 1);
    MoveWindow(list.Handle(), 0, 0, 300, 200, FALSE);
    const double before = PrivateBytes();
    const auto start = std::chrono::steady_clock::now();
    list.AddFiles(files, kLines);
    UpdateWindow(list.Handle());
    Report("virtual list view", std::chrono::steady_clock::now() - start, PrivateBytes() - before,
           text);
  }
  DestroyWindow(parent);
  return 0;
}
