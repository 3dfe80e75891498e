// The window on its Win32 backend, under Wine with an X server as its display. Input that the
// window holds during a search, the keys Alt+S, Space and Enter, and Tab arrive as real input
// (SendInput), which passes through the system's input queue as a user's keys and clicks do;
// state is read back with window messages (the texts, the list's rows, rectangles, the focus,
// each control's class). A message box is watched from a thread of its own, which reads it and
// closes it with the Enter key.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Application.h"
#include "app/Unit1.h"
#include "app/win32/Win32Font.h"
#include "app/win32/Win32WidgetSet.h"
#include "search/Rummage.h"
#include "tests/app/win32/RealInput.h"
#include "tests/app/win32/Win32WindowFixture.h"

namespace {

using namespace std::chrono_literals;

// What a message box showed.
struct TShownBox {
  std::wstring Title;
  std::wstring Text;
  std::vector<std::wstring> Buttons;  // the captions of its buttons
  bool DefaultIsOk = false;           // "&OK" is the default push button
  bool ErrorIcon = false;             // it shows the system's error icon
  POINT Centre{};                     // the centre of its frame
  POINT ScreenCentre{};               // the centre of the screen
};

// While it lives, watches for message boxes of this process from a thread of its own: reads
// each one, then closes it with Enter, as the user would.
class TBoxWatcher {
 public:
  TBoxWatcher() : FThread([this] { Watch(); }) {}
  ~TBoxWatcher() {
    FStop = true;
    FThread.join();
  }
  TBoxWatcher(const TBoxWatcher&) = delete;
  TBoxWatcher& operator=(const TBoxWatcher&) = delete;

  std::vector<TShownBox> Shown() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FShown;
  }

 private:
  void Watch() {
    HWND last = nullptr;
    while (!FStop) {
      HWND box = FindWindowW(L"#32770", nullptr);
      DWORD process = 0;
      if (box != nullptr) GetWindowThreadProcessId(box, &process);
      if (box != nullptr && box != last && process == GetCurrentProcessId() &&
          IsWindowVisible(box)) {
        std::this_thread::sleep_for(100ms);  // let it finish showing
        Record(box);
        last = box;
        SetForegroundWindow(box);
        PressKey(VK_RETURN);
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  void Record(HWND ABox) {
    TShownBox shown;
    shown.Title = Text(ABox);
    EnumChildWindows(
        ABox,
        [](HWND AChild, LPARAM AShown) -> BOOL {
          auto& box = *reinterpret_cast<TShownBox*>(AShown);
          const std::wstring className = ClassOf(AChild);
          const LONG_PTR style = GetWindowLongPtrW(AChild, GWL_STYLE);
          if (className == L"Button") {
            box.Buttons.push_back(Text(AChild));
            if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && Text(AChild) == L"&OK")
              box.DefaultIsOk = true;
          } else if (className == L"Static") {
            if ((style & SS_TYPEMASK) == SS_ICON) {
              box.ErrorIcon = reinterpret_cast<HICON>(SendMessageW(AChild, STM_GETICON, 0, 0)) ==
                              LoadIconW(nullptr, IDI_ERROR);
            } else if (!Text(AChild).empty()) {
              box.Text = Text(AChild);
            }
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    RECT frame{};
    GetWindowRect(ABox, &frame);
    shown.Centre = {(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(ABox, MONITOR_DEFAULTTOPRIMARY), &monitor);
    shown.ScreenCentre = {(monitor.rcMonitor.left + monitor.rcMonitor.right) / 2,
                          (monitor.rcMonitor.top + monitor.rcMonitor.bottom) / 2};
    std::lock_guard<std::mutex> lock(FMutex);
    FShown.push_back(shown);
  }

  std::atomic<bool> FStop = false;  // ends the watch
  std::mutex FMutex;                // guards FShown
  std::vector<TShownBox> FShown;    // the boxes seen, in order
  std::thread FThread;              // the watching thread
};

TEST_F(Win32WindowTest, StartsEmptyWithTheFocusInEdit1) {
  EXPECT_EQ(Text(edit1), L"");
  EXPECT_EQ(Text(edit2), L"");
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(Text(panel), L"");
  EXPECT_EQ(SendMessageW(checkBox, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(GetFocus(), edit1);
  EXPECT_FALSE(widgets.HourGlass());
}

TEST_F(Win32WindowTest, GeometryClassesAndTabOrderComeFromTheOneDescription) {
  const int textHeight = widgets.TextHeight(form->Font());
  const auto scaled = [&](int AValue) { return ScaleToTextHeight(AValue, textHeight); };
  // The face chosen for the window's font decides the scaling by its text height (Wine realises
  // "MS Sans Serif" 12 pixels high at 11 pixels bold where the one the window was laid out with
  // rendered 13).
  std::printf("text height of the window's font: %d pixels\n", textHeight);
  // Every control but Panel1 has the window's font: "MS Sans Serif" (or the face chosen for it
  // where it does not render bold), 11 pixels, bold; Panel1 its own, not bold.
  for (HWND control : {edit1, edit2, list, button, checkBox, panel}) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    EXPECT_EQ(font.lfFaceName, ChosenFace(control == panel ? form->Panel1->Font() : form->Font()));
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_EQ(font.lfWeight, control == panel ? FW_NORMAL : FW_BOLD);
  }
  EXPECT_EQ(Text(window), L"TRummage Component Demo");
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, scaled(427));
  EXPECT_EQ(client.bottom, scaled(273));
  RECT outer{};
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.left, 114);
  EXPECT_EQ(outer.top, 91);
  std::printf("outer size of the window under this frame: %ldx%ld\n", outer.right - outer.left,
              outer.bottom - outer.top);
  const struct {
    TComponent* Control;
    std::wstring Class;
    RECT Rect;  // left, top, right, bottom as laid out
    std::wstring Text;
  } controls[] = {
      {form->Label1, L"Static", {59, 43, 117, 56}, L"File Spec:"},
      {form->Label2, L"Static", {53, 72, 116, 85}, L"Start From:"},
      {form->Label3, L"Static", {121, 92, 199, 105}, L"Files Found..."},
      {form->Edit1, L"Edit", {121, 41, 242, 61}, L""},
      {form->Edit2, L"Edit", {122, 69, 243, 89}, L""},
      {form->ListBox1, L"SysListView32", {121, 109, 326, 206}, L""},
      {form->Button1, L"Button", {254, 29, 343, 62}, L"&Start Search"},
      {form->Panel1, L"Static", {0, 253, 427, 273}, L""},
      {form->CheckBox1, L"Button", {255, 71, 411, 88}, L"Search Subdirectories"},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.Control->Name());
    HWND control = Child(c.Control);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassOf(control), c.Class);
    const RECT rect = ChildRect(control);
    EXPECT_EQ(rect.left, scaled(c.Rect.left));
    EXPECT_EQ(rect.top, scaled(c.Rect.top));
    // A label is as wide as its caption at least, in the face chosen (the form's widths fit the
    // captions drawn in the face it names).
    int width = scaled(c.Rect.right - c.Rect.left);
    if (c.Class == L"Static" && c.Control != form->Panel1) {
      HDC dc = GetDC(control);
      HGDIOBJ old =
          SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
      RECT caption{};
      DrawTextW(dc, c.Text.c_str(), static_cast<int>(c.Text.size()), &caption,
                DT_CALCRECT | DT_SINGLELINE);
      SelectObject(dc, old);
      ReleaseDC(control, dc);
      width = std::max<int>(width, caption.right);
    }
    EXPECT_EQ(rect.right - rect.left, width);
    EXPECT_EQ(rect.bottom - rect.top, scaled(c.Rect.bottom - c.Rect.top));
    if (c.Class != L"SysListView32") {
      EXPECT_EQ(Text(control), c.Text);
    }
  }
  EXPECT_EQ(GetWindowLongPtrW(checkBox, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
  EXPECT_EQ(GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);  // no default
  EXPECT_NE(GetWindowLongPtrW(panel, GWL_STYLE) & SS_SUNKEN, 0);
  // The status bar lies above every control.
  EXPECT_EQ(GetWindow(window, GW_CHILD), panel);

  // Tab, as real keys, goes through Edit1, Edit2, ListBox1, Button1 and CheckBox1.
  const std::vector<HWND> order = {edit2, list, button, checkBox, edit1};
  for (HWND next : order) {
    PressKey(VK_TAB);
    EXPECT_TRUE(Pump([&] { return GetFocus() == next; })) << ClassOf(next);
  }

  // Resizing moves nothing but Panel1, which stays docked across the bottom.
  const RECT editBefore = ChildRect(edit1);
  RECT frame{};
  GetWindowRect(window, &frame);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + 100, frame.bottom - frame.top + 50,
               SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(window, &client);
  const RECT panelAfter = ChildRect(panel);
  EXPECT_EQ(panelAfter.left, 0);
  EXPECT_EQ(panelAfter.right, client.right);
  EXPECT_EQ(panelAfter.bottom, client.bottom);
  EXPECT_EQ(ChildRect(edit1).left, editBefore.left);
  EXPECT_EQ(ChildRect(edit1).top, editBefore.top);
}

TEST_F(Win32WindowTest, MissingInputShowsTheErrorBoxAndFocusesItsEditBox) {
  const struct {
    std::string Spec;
    bool WithDirectory;
    std::wstring Message;
    HWND Win32WindowTest::*Focus;
  } cases[] = {
      {"", false, L"Please enter a file search specification", &Win32WindowTest::edit1},
      {"", true, L"Please enter a file search specification", &Win32WindowTest::edit1},
      {"*.txt", false, L"Please enter the search path", &Win32WindowTest::edit2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Spec + (c.WithDirectory ? " with a folder" : " without a folder"));
    Search("*.txt", tree.Root(), false);
    ASSERT_EQ(Text(panel), L"3 files found");
    const std::vector<std::wstring> previous = Lines();
    SetFocus(checkBox);
    TBoxWatcher watcher;
    Search(c.Spec, c.WithDirectory ? tree.Root() : "", true);
    const std::vector<TShownBox> shown = watcher.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Title, L"Error");
    EXPECT_EQ(shown[0].Text, c.Message);
    EXPECT_EQ(shown[0].Buttons, std::vector<std::wstring>{L"&OK"});
    EXPECT_TRUE(shown[0].DefaultIsOk);
    EXPECT_TRUE(shown[0].ErrorIcon);
    EXPECT_LE(std::abs(shown[0].Centre.x - shown[0].ScreenCentre.x), 2);
    EXPECT_LE(std::abs(shown[0].Centre.y - shown[0].ScreenCentre.y), 2);
    EXPECT_TRUE(Pump([&] { return GetFocus() == this->*c.Focus; }));
    EXPECT_EQ(Lines(), previous);
    EXPECT_EQ(Text(panel), L"3 files found");
  }
}

TEST_F(Win32WindowTest, SearchesListLowerCasedLinesTheCountAndTheCheckBoxDecides) {
  Search("*.txt", tree.Root(), false);
  EXPECT_FALSE(form->Rummage1->SearchSubDirs());
  EXPECT_EQ(Text(panel), L"3 files found");
  std::vector<std::wstring> expected;
  for (int32_t i = 0; i < form->Rummage1->Files()->Count(); ++i) {
    expected.push_back(Lowered(std::string(form->Rummage1->Files()->Strings(i))));
  }
  EXPECT_EQ(Lines(), expected);  // in the order of Files
  for (const std::wstring& line : Lines()) {
    EXPECT_EQ(line.find(L"UPPER"), std::wstring::npos);
    if (line.find(L"rger") != std::wstring::npos) {
      EXPECT_NE(line.find(L"\u00C4rger.txt"), std::wstring::npos);
    }
  }
  Search("*.TXT", tree.Root(), true);
  EXPECT_TRUE(form->Rummage1->SearchSubDirs());
  EXPECT_EQ(Text(panel), L"4 files found");
  Search("*.none", tree.Root(), true);
  EXPECT_EQ(Text(panel), L"0 files found");
  EXPECT_TRUE(Lines().empty());
  Search("*.dat", tree.Root(), true);
  EXPECT_EQ(Lines(), std::vector<std::wstring>{Lowered(tree.Path("notes.dat"))});
  EXPECT_EQ(Text(panel), L"1 files found");
  EXPECT_FALSE(widgets.HourGlass());
}

TEST_F(Win32WindowTest, AClickHeldDuringASearchStartsItsOwnSearchAfterwards) {
  SetWindowTextW(edit1, L"*.txt");
  SetWindowTextW(edit2, WideText(tree.Root()).c_str());
  std::atomic<int> searches = 0;
  struct {
    std::wstring Status;
    bool HourGlass = false;
    LRESULT Lines = -1;
  } seen;
  form->SetSearchRunner([&](TRummage& ARummage) {
    if (++searches == 1) {
      // Read while the window waits, by messages it answers meanwhile.
      seen.Status = Text(panel);
      seen.Lines = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
      seen.HourGlass = widgets.HourGlass();
      ClickWithMouse(button);
      std::this_thread::sleep_for(300ms);  // the click reaches the queue, where it waits
    }
    ARummage.Execute();
  });
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(seen.Status, L"Searching...");
  EXPECT_EQ(seen.Lines, 0);
  EXPECT_TRUE(seen.HourGlass);
  EXPECT_EQ(searches.load(), 1);
  EXPECT_EQ(Text(panel), L"3 files found");
  EXPECT_TRUE(Pump([&] { return searches.load() == 2 && Text(panel) == L"3 files found"; }));
  EXPECT_EQ(Lines().size(), 3u);  // the result once
}

TEST_F(Win32WindowTest, KeysAndClicksStartASearchOnlyWhereTheyShouldAndTheFocusEndsAsOnLinux) {
  SetWindowTextW(edit1, L"*.txt");
  SetWindowTextW(edit2, WideText(tree.Root()).c_str());
  int searches = 0;
  form->SetSearchRunner([&](TRummage& ARummage) {
    ++searches;
    ARummage.Execute();
  });
  // Alt+S clicks the button and leaves the focus where it was; Space, Enter and the mouse on the
  // button leave it on the button.
  const struct {
    const char* What;
    HWND Win32WindowTest::*Focus;
    WORD Key;  // 0: a click with the mouse on the button
    std::vector<WORD> Modifiers;
    bool Searches;
    HWND Win32WindowTest::*FocusAfter;
  } cases[] = {
      {"Alt+S in Edit1", &Win32WindowTest::edit1, 'S', {VK_MENU}, true, &Win32WindowTest::edit1},
      {"Alt+S in Edit2", &Win32WindowTest::edit2, 'S', {VK_MENU}, true, &Win32WindowTest::edit2},
      {"Alt+S in the list", &Win32WindowTest::list, 'S', {VK_MENU}, true, &Win32WindowTest::list},
      {"Alt+S on the check box",
       &Win32WindowTest::checkBox,
       'S',
       {VK_MENU},
       true,
       &Win32WindowTest::checkBox},
      {"Space on the button",
       &Win32WindowTest::button,
       VK_SPACE,
       {},
       true,
       &Win32WindowTest::button},
      {"Enter on the button",
       &Win32WindowTest::button,
       VK_RETURN,
       {},
       true,
       &Win32WindowTest::button},
      {"a click on the button from Edit1",
       &Win32WindowTest::edit1,
       0,
       {},
       true,
       &Win32WindowTest::button},
      {"Enter in Edit1", &Win32WindowTest::edit1, VK_RETURN, {}, false, &Win32WindowTest::edit1},
      {"Enter in Edit2", &Win32WindowTest::edit2, VK_RETURN, {}, false, &Win32WindowTest::edit2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    SetWindowTextW(panel, L"");
    const int before = searches;
    SetFocus(this->*c.Focus);
    ASSERT_TRUE(Pump([&] { return GetFocus() == this->*c.Focus; }));
    if (c.Key == 0) {
      ClickWithMouse(button);
    } else {
      PressKey(c.Key, c.Modifiers);
    }
    if (c.Searches) {
      EXPECT_TRUE(Pump([&] { return searches == before + 1 && Text(panel) == L"3 files found"; }));
    } else {
      Pump([] { return false; }, 500ms);  // time for the key to arrive and be handled
      EXPECT_EQ(searches, before);
      EXPECT_EQ(Text(panel), L"");
    }
    // Time for any key or click still on its way to move the focus.
    Pump([] { return false; }, 200ms);
    EXPECT_EQ(GetFocus(), this->*c.FocusAfter) << ClassOf(GetFocus());
  }
}

TEST_F(Win32WindowTest, AnErrorReachesTheHandlerAndTheWindowGoesOn) {
  form->Rummage1->Files()->SetCapacityLimit(1);
  {
    TBoxWatcher watcher;
    Search("*.txt", tree.Root(), false);
    const std::vector<TShownBox> shown = watcher.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, L"List index out of bounds");
    EXPECT_EQ(shown[0].Title, L"Error");
  }
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(widgets.HourGlass());
  EXPECT_EQ(Text(panel), L"");
  form->Rummage1->Files()->SetCapacityLimit(std::numeric_limits<int32_t>::max());
  Search("*.txt", tree.Root(), false);
  EXPECT_EQ(Text(panel), L"3 files found");
}

TEST_F(Win32WindowTest, AMillionLinesAreShownAndReadableAtFortyEightBytesALineAtMost) {
  TStringList files;
  constexpr int32_t kLines = 1000000;
  std::size_t text = 0;
  for (int32_t i = 0; i < kLines; ++i) {
    const std::string path =
        "C:\\Data\\Folder" + std::to_string(i % 1000) + "\\FILE" + std::to_string(i) + ".TXT";
    text += path.size();
    files.Add(path);
  }
  const auto start = std::chrono::steady_clock::now();
  form->ListBox1->AddFiles(files, kLines);
  UpdateWindow(window);
  RedrawWindow(list, nullptr, nullptr, RDW_UPDATENOW);
  const auto shown = std::chrono::steady_clock::now() - start;
  std::printf("a million lines shown in %.0f ms\n",
              std::chrono::duration<double, std::milli>(shown).count());
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), kLines);
  EXPECT_EQ(RowText(list, 0), L"c:\\data\\folder0\\file0.txt");
  EXPECT_EQ(RowText(list, kLines - 1), L"c:\\data\\folder999\\file999999.txt");
  // Read from another thread, as a screen reader's messages come: answered by the window.
  std::wstring fromOutside;
  std::thread reader([&] { fromOutside = RowText(list, 123456); });
  EXPECT_TRUE(Pump([&] { return !fromOutside.empty(); }));
  reader.join();
  EXPECT_EQ(fromOutside, L"c:\\data\\folder456\\file123456.txt");
  // Read from another process, as a screen reader or any other program reads a row.
  EXPECT_EQ(ReadRowsFromAnotherProcess({0, 123456, kLines - 1}),
            (std::vector<std::wstring>{L"1000000", L"c:\\data\\folder0\\file0.txt",
                                       L"c:\\data\\folder456\\file123456.txt",
                                       L"c:\\data\\folder999\\file999999.txt"}));
  // The lines cost their text and a few bytes each: the list view keeps nothing per line.
  const double perLine =
      (static_cast<double>(form->ListBox1->MemoryBytes()) - static_cast<double>(text)) / kLines;
  std::printf("a million lines cost %.1f bytes a line beyond their text\n", perLine);
  EXPECT_LE(perLine, 48.0);
}

TEST_F(Win32WindowTest, ACloseDuringASearchTakesEffectAfterItAndEndsTheLoop) {
  form->SetSearchRunner([&](TRummage& ARummage) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    std::this_thread::sleep_for(200ms);
    ARummage.Execute();
  });
  Search("*.txt", tree.Root(), false);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(Text(panel), L"3 files found");
  EXPECT_TRUE(Pump([&] { return !IsWindow(window); }));
}

}  // namespace
