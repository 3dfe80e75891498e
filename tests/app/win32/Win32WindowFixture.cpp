#include "tests/app/win32/Win32WindowFixture.h"

#include <commctrl.h>

#include <fstream>
#include <iterator>

#include "app/FoundLines.h"

std::wstring Text(HWND AWindow) {
  // One unit more for the terminator, which the count returned by GetWindowTextW leaves out.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(AWindow)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(AWindow, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND AWindow) {
  wchar_t name[64] = {};
  GetClassNameW(AWindow, name, 64);
  return name;
}

RECT ChildRect(HWND AControl) {
  RECT rect{};
  GetWindowRect(AControl, &rect);
  MapWindowPoints(nullptr, GetParent(AControl), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::wstring RowText(HWND AList, int ARow) {
  // A row of more than 1023 characters comes back cut; if nothing is written, the zeroed buffer
  // gives an empty string.
  wchar_t buffer[1024] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = buffer;
  item.cchTextMax = 1024;
  SendMessageW(AList, LVM_GETITEMTEXTW, static_cast<WPARAM>(ARow), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

std::vector<COLORREF> ScreenPixels(const RECT& ARect) {
  const int width = ARect.right - ARect.left;
  const int height = ARect.bottom - ARect.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // What this program has drawn reaches the screen: Wine hands its windows' drawing to the X
  // server whenever the program waits for messages, as here for no time.
  MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, ARect.left, ARect.top, SRCCOPY);
  GdiFlush();
  std::vector<COLORREF> pixels;
  const auto* quads = static_cast<const RGBQUAD*>(bits);
  for (int i = 0; i < width * height; ++i) {
    pixels.push_back(RGB(quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue));
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

RECT ScreenClientRect(HWND AControl) {
  RECT rect{};
  GetClientRect(AControl, &rect);
  MapWindowPoints(AControl, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

double Luminance(COLORREF AColour) {
  return (0.30 * GetRValue(AColour) + 0.59 * GetGValue(AColour) + 0.11 * GetBValue(AColour)) /
         255.0;
}

std::vector<COLORREF> Win32WindowTest::ShownPixels(HWND AControl) {
  RedrawWindow(AControl, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  std::vector<COLORREF> last = ScreenPixels(ScreenClientRect(AControl));
  Pump(
      [&] {
        std::vector<COLORREF> now = ScreenPixels(ScreenClientRect(AControl));
        const bool same = now == last;
        last = std::move(now);
        return same;
      },
      kDeadline);
  return last;
}

void Win32WindowTest::SetUp() {
  // The window of a test before ended the message loop as the main window does; nothing runs
  // one here.
  MSG message;
  // A quit message left over would satisfy the close box tests, which look for one in the queue.
  while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0) {
  }
  window = static_cast<HWND>(Win32Window(*form));
  ASSERT_NE(window, nullptr);
  form->Show();
  edit1 = Child(form->Edit1);
  edit2 = Child(form->Edit2);
  list = Child(form->ListBox1);
  button = Child(form->Button1);
  panel = Child(form->Panel1);
  checkBox = Child(form->CheckBox1);
  // Real keys go to the window in front and its focused control, so no test starts before both are
  // in place.
  ASSERT_TRUE(Pump([&] { return GetForegroundWindow() == window && GetFocus() == edit1; }));
}

HWND Win32WindowTest::Child(const TComponent* AControl) const {
  for (int32_t i = 0; i < form->ComponentCount(); ++i) {
    // A control's id is 100 plus its index among the form's components: index 2 has id 102.
    if (form->Components(i) == AControl) return GetDlgItem(window, 100 + i);
  }
  return nullptr;
}

bool Win32WindowTest::Pump(const std::function<bool()>& ACondition,
                           std::chrono::milliseconds AWait) {
  // A condition that never holds turns this into a plain wait of AWait with messages handled.
  const auto end = std::chrono::steady_clock::now() + AWait;
  while (std::chrono::steady_clock::now() < end) {
    widgets.HandleMessage(false);
    if (ACondition()) return true;
    Sleep(5);
  }
  return false;
}

void Win32WindowTest::Search(const std::string& ASpec, const std::string& ADirectory,
                             bool ASubDirs) {
  SetWindowTextW(edit1, WideText(ASpec).c_str());
  SetWindowTextW(edit2, WideText(ADirectory).c_str());
  SendMessageW(checkBox, BM_SETCHECK, ASubDirs ? BST_CHECKED : BST_UNCHECKED, 0);
  // Sent, not posted: the call returns after the click is handled, so callers can read the results
  // at once.
  SendMessageW(button, BM_CLICK, 0, 0);
}

std::vector<std::wstring> Win32WindowTest::Lines() const {
  std::vector<std::wstring> lines;
  const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) lines.push_back(RowText(list, row));
  return lines;
}

std::wstring Win32WindowTest::Lowered(const std::string& APath) {
  return WideText(ShownPath(APath));
}

std::vector<std::wstring> Win32WindowTest::ReadRowsFromAnotherProcess(
    const std::vector<int>& ARows) {
  std::wstring reader(MAX_PATH, L'\0');
  reader.resize(GetModuleFileNameW(nullptr, reader.data(), MAX_PATH));
  // Keeps the folder with its backslash: the reader is expected beside the test program.
  reader.resize(reader.find_last_of(L'\\') + 1);
  reader += L"rummage-read-rows.exe";
  std::wstring command = L"\"" + reader + L"\" " + std::to_wstring(reinterpret_cast<INT_PTR>(list));
  for (int row : ARows) command += L" " + std::to_wstring(row);

  wchar_t folder[MAX_PATH] = {};
  wchar_t output[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"rows", 0, output);
  // The handle must be inheritable, and CreateProcessW told to inherit, for the reader to write
  // into the file.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE file = CreateFileW(output, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(reader.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process) != 0;
  CloseHandle(file);
  EXPECT_TRUE(started) << "rummage-read-rows.exe did not start";
  // Stays 1 if the reader does not start, so that case ends as a failure below.
  DWORD status = 1;
  if (started) {
    // The reader's messages to the list are answered only while this thread handles messages; a
    // blocking wait here would leave both processes waiting for each other.
    const bool ended =
        Pump([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; },
             std::chrono::seconds(60));
    EXPECT_TRUE(ended) << "rummage-read-rows.exe did not end";
    if (ended) {
      GetExitCodeProcess(process.hProcess, &status);
    } else {
      TerminateProcess(process.hProcess, 1);
      // Termination is not immediate; the file can be deleted only once the reader's handle to it
      // is gone.
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  std::ifstream in(output, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  DeleteFileW(output);
  EXPECT_EQ(status, 0u) << "rummage-read-rows.exe failed";
  std::vector<std::wstring> lines;
  if (status != 0) return lines;
  std::size_t start = 0;
  // "4\na.txt\n" gives "4" and "a.txt": the row count comes first, and text after the last newline
  // is dropped.
  for (std::size_t end; (end = written.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(WideText(written.substr(start, end - start)));
  }
  return lines;
}
