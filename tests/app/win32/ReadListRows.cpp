// rummage-read-rows.exe LIST [ROW...]: reads the rows of a list view of another process as a
// screen reader or any other program does: LVM_GETITEMTEXTW with the item and its text buffer
// placed in the list's own process (VirtualAllocEx), the answer read back from there
// (ReadProcessMemory). LIST is the list's window handle in decimal. Writes the number of rows,
// then the text of each ROW given (of every row when none is given), one a line, in UTF-8.
// Exit status 0, or 1 with a message when the list cannot be reached.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kTextMax = 4096;  // characters of a row read at most

int Fail(const char* AWhat) {
  std::fprintf(stderr, "rummage-read-rows: %s (error %lu)\n", AWhat, GetLastError());
  return 1;
}

void WriteLine(const std::wstring& AText) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), text.data(), bytes,
                      nullptr, nullptr);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rummage-read-rows LIST [ROW...]\n");
    return 1;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in "\n" alone
  auto* list = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(argv[1], nullptr, 10)));
  DWORD processId = 0;
  if (!IsWindow(list) || GetWindowThreadProcessId(list, &processId) == 0) {
    return Fail("no such window");
  }
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
  if (process == nullptr) return Fail("the list's process cannot be opened");
  // The item, then the text buffer, in the list's process.
  constexpr SIZE_T kBytes = sizeof(LVITEMW) + kTextMax * sizeof(wchar_t);
  auto* remote = static_cast<char*>(
      VirtualAllocEx(process, nullptr, kBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (remote == nullptr) return Fail("no memory in the list's process");
  auto* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));

  const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  std::vector<int> rows;
  for (int i = 2; i < argc; ++i)
    rows.push_back(static_cast<int>(std::wcstol(argv[i], nullptr, 10)));
  if (argc == 2) {
    for (int row = 0; row < count; ++row) rows.push_back(row);
  }
  WriteLine(std::to_wstring(count));
  int status = 0;
  for (int row : rows) {
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = remoteText;
    item.cchTextMax = kTextMax;
    std::wstring text(kTextMax, L'\0');
    if (WriteProcessMemory(process, remote, &item, sizeof(item), nullptr) == 0) {
      status = Fail("the item cannot be written into the list's process");
      break;
    }
    const auto length = static_cast<std::size_t>(SendMessageW(
        list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote)));
    if (ReadProcessMemory(process, remoteText, text.data(), kTextMax * sizeof(wchar_t), nullptr) ==
        0) {
      status = Fail("the row's text cannot be read from the list's process");
      break;
    }
    text.resize(length < text.size() ? length : text.size());
    WriteLine(text);
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  std::fflush(stdout);
  return status;
}
