// The window on its Win32 backend as the system and other programs see it: the names an
// accessibility client reads, the rows another process reads, the clipboard after Ctrl+C, the
// fonts the system realises and the pixels on the screen (bold text, the focused list, the status
// text), the mouse cursor the system shows, a row's tooltip text, and the close box. Keys and
// clicks are real input (SendInput).
#include "tests/app/win32/Win32WindowFixture.h"  // first: it brings <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <shellapi.h>

#include <algorithm>
#include <thread>

#include "app/TooltipText.h"
#include "app/win32/Win32Font.h"
#include "search/Rummage.h"
#include "tests/app/win32/RealInput.h"

namespace {

using namespace std::chrono_literals;

// The name and role an accessibility client reads for AControl through the system's accessible
// object of its client area (Active Accessibility); an empty name when it has none.
struct TAccessible {
  bool Found = false;  // the system gave an object
  std::wstring Name;   // its name
  long Role = 0;       // its role (ROLE_SYSTEM_...)
};

TAccessible AccessibleOf(HWND AControl) {
  TAccessible result;
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(AControl, static_cast<DWORD>(OBJID_CLIENT),
                                        __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return result;
  }
  result.Found = true;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (object->get_accName(self, &name) == S_OK && name != nullptr) result.Name = name;
  SysFreeString(name);
  VARIANT role;
  VariantInit(&role);
  if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4) result.Role = role.lVal;
  object->Release();
  return result;
}

// COM for this thread while it lives, as an accessibility client needs it.
class TComScope {
 public:
  TComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~TComScope() { CoUninitialize(); }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;
};

// What the clipboard holds: its text and the files it names.
struct TClipboard {
  std::wstring Text;
  std::vector<std::wstring> Files;
};

TClipboard ReadClipboard() {
  TClipboard result;
  if (OpenClipboard(nullptr) == 0) return result;
  if (HANDLE text = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(text))) {
      result.Text = units;
      GlobalUnlock(text);
    }
  }
  if (HANDLE files = GetClipboardData(CF_HDROP)) {
    auto* drop = static_cast<HDROP>(files);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::wstring file(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
      file.resize(DragQueryFileW(drop, i, file.data(), static_cast<UINT>(file.size())));
      result.Files.push_back(file);
    }
  }
  CloseClipboard();
  return result;
}

void SetClipboardText(const std::wstring& AText) {
  if (OpenClipboard(nullptr) == 0) return;
  EmptyClipboard();
  if (HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, (AText.size() + 1) * sizeof(wchar_t))) {
    auto* units = static_cast<wchar_t*>(GlobalLock(text));
    std::copy(AText.c_str(), AText.c_str() + AText.size() + 1, units);
    GlobalUnlock(text);
    if (SetClipboardData(CF_UNICODETEXT, text) == nullptr) GlobalFree(text);
  }
  CloseClipboard();
}

// The cursor the system shows now.
HCURSOR ShownCursor() {
  CURSORINFO info{};
  info.cbSize = sizeof(info);
  GetCursorInfo(&info);
  return (info.flags & CURSOR_SHOWING) != 0 ? info.hCursor : nullptr;
}

// The middle of AWindow on the screen.
POINT MiddleOf(HWND AWindow) {
  RECT rect{};
  GetWindowRect(AWindow, &rect);
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A folder of ACount files "fN.txt".
class TManyFiles {
 public:
  explicit TManyFiles(int ACount) {
    for (int i = 0; i < ACount; ++i)
      FTree.File(std::string("f").append(std::to_string(i)) + ".txt");
  }
  const std::string& Root() const { return FTree.Root(); }

 private:
  TTempTree FTree;  // the folder
};

TEST_F(Win32WindowTest, AccessibilityClientsNameEachControlByItsLabelOrItsText) {
  TComScope com;
  Search("*.txt", tree.Root(), false);
  ASSERT_EQ(Text(panel), L"3 files found");
  // An edit box and a list have no text of their own to name them: a client names them by the
  // label just before them in the z-order (which is the tab order), as the system's own objects
  // do; the rest by their text, without the mnemonic's "&".
  const struct {
    HWND Win32WindowTest::*Control;
    const TComponent* Label;  // the label just before it, or null
    std::wstring Name;
  } cases[] = {
      {&Win32WindowTest::edit1, form->Label1, L"File Spec:"},
      {&Win32WindowTest::edit2, form->Label2, L"Start From:"},
      {&Win32WindowTest::list, form->Label3, L"Files Found..."},
      {&Win32WindowTest::button, nullptr, L"Start Search"},
      {&Win32WindowTest::checkBox, nullptr, L"Search Subdirectories"},
      {&Win32WindowTest::panel, nullptr, L"3 files found"},
  };
  for (const auto& c : cases) {
    HWND control = this->*c.Control;
    SCOPED_TRACE(ClassOf(control) + L" " + c.Name);
    if (c.Label != nullptr) {
      HWND before = GetWindow(control, GW_HWNDPREV);
      EXPECT_EQ(before, Child(c.Label));
      EXPECT_EQ(Text(before), c.Name);
    }
    const TAccessible seen = AccessibleOf(control);
    ASSERT_TRUE(seen.Found);
    // Wine's accessibility layer has no object of its own for a list view (it names none and
    // gives no rows as children), unlike the system's: there the label's place above is what
    // names the list, and its rows are read as another process reads them (the next test).
    if (c.Control != &Win32WindowTest::list) {
      EXPECT_EQ(seen.Name, c.Name);
    }
  }
  EXPECT_EQ(AccessibleOf(edit1).Role, ROLE_SYSTEM_TEXT);
}

TEST_F(Win32WindowTest, EveryRowIsReadFromAnotherProcessAsItIsShown) {
  Search("*.TXT", tree.Root(), true);
  const std::vector<std::wstring> shown = Lines();
  ASSERT_EQ(shown.size(), 4u);
  std::vector<std::wstring> expected{L"4"};
  for (int32_t i = 0; i < form->Rummage1->Files()->Count(); ++i) {
    expected.push_back(Lowered(std::string(form->Rummage1->Files()->Strings(i))));
  }
  EXPECT_EQ(std::vector<std::wstring>(expected.begin() + 1, expected.end()), shown);
  EXPECT_EQ(ReadRowsFromAnotherProcess({}), expected);
}

TEST_F(Win32WindowTest, CtrlCPutsTheExactPathOnTheClipboardAsTextAndAsAFile) {
  // A start folder typed relative to the working directory gives relative paths: the text is
  // the path as found, the file its absolute path.
  wchar_t working[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, working);
  const struct {
    const char* What;
    std::string Folder;     // the start folder as typed
    std::string Directory;  // the working directory meanwhile, or empty
    std::string Name;       // the file whose row is clicked
    std::string Found;      // its path as found
  } cases[] = {
      {"an absolute start folder", tree.Root(), "", "UPPER.TXT", tree.Path("UPPER.TXT")},
      {"one relative to the working directory", "Sub", tree.Root(), "Sub/DEEP.TXT",
       "Sub\\DEEP.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (!c.Directory.empty()) SetCurrentDirectoryW(WideText(c.Directory).c_str());
    Search("*.txt", c.Folder, false);
    int row = -1;
    for (int32_t i = 0; i < form->ListBox1->Count(); ++i) {
      if (form->ListBox1->Path(i) == c.Found) row = i;
    }
    ASSERT_GE(row, 0);
    RECT rect{};
    rect.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    ClickAt({rect.left + 10, (rect.top + rect.bottom) / 2});
    ASSERT_TRUE(Pump([&] {
      return GetFocus() == list &&
             SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == row;
    }));
    SetClipboardText(L"before");
    const DWORD before = GetClipboardSequenceNumber();
    PressKey('C', {VK_CONTROL});
    EXPECT_TRUE(Pump([&] { return GetClipboardSequenceNumber() != before; }));
    const TClipboard copied = ReadClipboard();
    EXPECT_EQ(copied.Text, WideText(c.Found));  // the exact path, its case kept
    EXPECT_EQ(copied.Files, std::vector<std::wstring>{WideText(tree.Path(c.Name))});
    EXPECT_EQ(RowText(list, row), Lowered(c.Found));
    SetCurrentDirectoryW(working);
  }
  // With no row selected, Ctrl+C leaves the clipboard as it was.
  Search("*.none", tree.Root(), false);
  SetFocus(list);
  SetClipboardText(L"kept");
  PressKey('C', {VK_CONTROL});
  Pump([] { return false; }, 500ms);  // time for the keys to arrive and be handled
  EXPECT_EQ(ReadClipboard().Text, L"kept");
}

TEST_F(Win32WindowTest, ARowsTooltipIsItsExactPathBrokenToTheScreenAndCutAfterFiveLines) {
  // Wine's list view never asks for a row's tooltip (it does not send LVN_GETINFOTIP): the
  // notification is sent here as the system's list view sends it to the list's parent, with
  // the buffer it gives (INFOTIPSIZE characters), and with a small one.
  std::string longPath = "C:\\Long";
  while (longPath.size() < 20000) longPath += "\\Folder" + std::to_string(longPath.size());
  TStringList files;
  files.Add("C:\\Short\\Name.TXT");
  files.Add(longPath);
  form->ListBox1->AddFiles(files, 2);
  HWND tips = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tips, nullptr);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(list, MONITOR_DEFAULTTONEAREST), &monitor);
  const LONG screenWidth = monitor.rcWork.right - monitor.rcWork.left;

  const struct {
    const char* What;
    int Row;
    int Buffer;         // characters
    std::size_t Lines;  // lines shown
    bool Cut;           // ends in "…"
  } cases[] = {
      {"a short path, whole", 0, INFOTIPSIZE, 1, false},
      {"a long path, five lines", 1, INFOTIPSIZE, kTooltipLines, true},
      {"a long path, in a small buffer", 1, 40, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::wstring buffer(static_cast<std::size_t>(c.Buffer), L'\x7F');
    NMLVGETINFOTIPW tip{};
    tip.hdr.hwndFrom = list;
    tip.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.pszText = buffer.data();
    tip.cchTextMax = c.Buffer;
    tip.iItem = c.Row;
    SendMessageW(window, WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
    const std::size_t length = buffer.find(L'\0');
    ASSERT_NE(length, std::wstring::npos);
    ASSERT_LT(length, static_cast<std::size_t>(c.Buffer));
    const std::wstring text = buffer.substr(0, length);
    // The lines, CR LF between them; joined, they begin the exact path.
    std::vector<std::wstring> lines;
    std::wstring joined;
    for (std::size_t start = 0;;) {
      const std::size_t end = text.find(L"\r\n", start);
      lines.push_back(text.substr(start, end == std::wstring::npos ? end : end - start));
      joined += lines.back();
      if (end == std::wstring::npos) break;
      start = end + 2;
    }
    EXPECT_EQ(lines.size(), c.Lines);
    EXPECT_EQ(!text.empty() && text.back() == L'\u2026', c.Cut);
    if (c.Cut) joined.pop_back();
    const std::wstring exact = WideText(std::string(form->ListBox1->Path(c.Row)));
    EXPECT_EQ(exact.substr(0, joined.size()), joined);
    if (!c.Cut) {
      EXPECT_EQ(joined, exact);  // its case kept
    }
    // Each line fits the screen in the tooltip's font, and the tooltip is let as wide.
    HDC dc = GetDC(tips);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(tips, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    for (const std::wstring& line : lines) {
      SIZE size{};
      GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
      widest = std::max(widest, size.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(tips, dc);
    EXPECT_LE(widest, screenWidth);
    const auto maxWidth = static_cast<LONG>(SendMessageW(tips, TTM_GETMAXTIPWIDTH, 0, 0));
    EXPECT_GE(maxWidth, widest);
    EXPECT_LE(maxWidth, screenWidth);
  }
}

TEST_F(Win32WindowTest, RowsAreDrawnAtTheirHeightTheSelectedOneHighlighted) {
  Search("*.txt", tree.Root(), false);
  ASSERT_EQ(Lines().size(), 3u);
  const int textHeight = widgets.TextHeight(form->Font());
  const auto rowRect = [&](int ARow) {
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(ARow), reinterpret_cast<LPARAM>(&rect));
    return rect;
  };
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(rowRect(row).top, row * ScaleToTextHeight(13, textHeight));
    EXPECT_EQ(rowRect(row).bottom - rowRect(row).top, ScaleToTextHeight(13, textHeight));
  }
  RECT second = rowRect(1);
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&second), 2);
  ClickAt({second.left + 10, (second.top + second.bottom) / 2});
  ASSERT_TRUE(Pump([&] {
    return GetFocus() == list &&
           SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 1;
  }));
  // Within each row (its focus rectangle aside), its background and its text in their colours,
  // and nothing of the other kind of row.
  const COLORREF paper = GetSysColor(COLOR_WINDOW);
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  const struct {
    int Row;
    COLORREF Background, Text, Absent;
  } cases[] = {
      {0, paper, text, highlight},
      {1, highlight, highlightText, text},
      {2, paper, text, highlight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Row);
    RECT area = rowRect(c.Row);
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&area), 2);
    InflateRect(&area, -1, -1);
    const auto has = [](const std::vector<COLORREF>& APixels, COLORREF AColour) {
      return std::find(APixels.begin(), APixels.end(), AColour) != APixels.end();
    };
    EXPECT_TRUE(Pump([&] {
      const std::vector<COLORREF> pixels = ScreenPixels(area);
      return has(pixels, c.Background) && has(pixels, c.Text) && !has(pixels, c.Absent);
    }));
  }
}

// How much of AWith's pixels a text covers that AWithout lacks, in pixels' worth of full cover:
// the sum over the pixels of the share by which each is darker (0 where it is as light).
double TextCover(const std::vector<COLORREF>& AWithout, const std::vector<COLORREF>& AWith) {
  double cover = 0;
  for (std::size_t i = 0; i < AWithout.size() && i < AWith.size(); ++i) {
    const double without = Luminance(AWithout[i]);
    if (without > 0.05) cover += std::max(0.0, (without - Luminance(AWith[i])) / without);
  }
  return cover;
}

TEST_F(Win32WindowTest, EveryControlsTextIsDrawnBoldButThePanelsAsTheFormSays) {
  const std::wstring face = ChosenFace(form->Font());
  std::printf("the window's font: \"%ls\", asked for \"%s\"\n", face.c_str(),
              form->Font().Name.c_str());
  // Each control's text in turn, as it is shown once drawn and as it is shown without it; the
  // focus elsewhere, so that no caret or focus rectangle is part of it.
  const struct {
    TComponent* Control;
    std::wstring Text;
    bool Bold;
  } cases[] = {
      {form->Label1, L"File Spec:", true},
      {form->Label3, L"Files Found...", true},
      {form->Edit1, L"File Spec:", true},
      {form->ListBox1, L"c:\\files found\\start search", true},
      {form->Button1, L"Start Search", true},
      {form->CheckBox1, L"Search Subdirectories", true},
      {form->Panel1, L"3 files found", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Control->Name());
    HWND control = Child(c.Control);
    HWND elsewhere = control == edit1 ? edit2 : edit1;
    SetFocus(elsewhere);
    ASSERT_TRUE(Pump([&] { return GetFocus() == elsewhere; }));
    auto* font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW asked{};
    ASSERT_NE(GetObjectW(font, sizeof(asked), &asked), 0);
    EXPECT_EQ(asked.lfHeight, -11);  // the form's character height
    std::wstring realised;
    const LONG weight = RealisedWeight(font, &realised);
    std::printf("%s: \"%ls\" realised as \"%ls\", weight %ld\n", c.Control->Name().c_str(),
                asked.lfFaceName, realised.c_str(), weight);
    if (c.Bold) {
      EXPECT_EQ(asked.lfFaceName, face);
      EXPECT_GE(weight, FW_BOLD);
    } else {
      EXPECT_LE(weight, FW_NORMAL);
    }
    const auto show = [&](const std::wstring& AText) {
      if (control == list) {
        form->ListBox1->Clear();
        if (!AText.empty()) {
          TStringList files;
          files.Add(NarrowText(AText));
          form->ListBox1->AddFiles(files, 1);
        }
      } else {
        SetWindowTextW(control, AText.c_str());
      }
      return ShownPixels(control);
    };
    const std::vector<COLORREF> without = show(L"");
    const double shown = TextCover(without, show(c.Text));
    // The same text in the regular weight of the same face, as the system draws it.
    LOGFONTW regularFont = asked;
    regularFont.lfWeight = FW_NORMAL;
    HFONT regular = CreateFontIndirectW(&regularFont);
    const double plain = CaptionInk(regular, c.Text);
    DeleteObject(regular);
    std::printf("%s: its text covers %.0f pixels, %.2f times its regular weight's\n",
                c.Control->Name().c_str(), shown, shown / plain);
    if (c.Bold) {
      EXPECT_GE(shown, kBoldInkRatio * plain);
    } else {
      EXPECT_LT(shown, kBoldInkRatio * plain);
      EXPECT_GT(shown, plain / kBoldInkRatio);
    }
  }
}

TEST_F(Win32WindowTest, TheListGivenTheFocusShowsItsCurrentRowAsOnLinuxAndAnEmptyOneNothing) {
  const COLORREF paper = GetSysColor(COLOR_WINDOW);
  const auto focused = [&] {
    return static_cast<int>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  };
  const auto selected = [&] {
    return static_cast<int>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  };
  // The pixels of the top line of row ARow that are not the paper's colour: the row's text
  // leaves it blank (its letters start lower down), a focus rectangle does not.
  const auto marked = [&](int ARow) {
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(ARow), reinterpret_cast<LPARAM>(&row));
    const std::vector<COLORREF> pixels = ShownPixels(list);
    RECT client{};
    GetClientRect(list, &client);
    int count = 0;
    for (LONG x = row.left; x < std::min(row.right, client.right); ++x) {
      if (pixels[static_cast<std::size_t>(row.top * client.right + x)] != paper) ++count;
    }
    return count;
  };

  // With lines: Tab into the list makes the first row current, not selected, and its focus
  // rectangle shows; it goes when the focus leaves.
  Search("*.txt", tree.Root(), false);
  ASSERT_EQ(Lines().size(), 3u);
  SetFocus(edit2);
  ASSERT_TRUE(Pump([&] { return GetFocus() == edit2; }));
  EXPECT_EQ(marked(0), 0);
  PressKey(VK_TAB);
  ASSERT_TRUE(Pump([&] { return GetFocus() == list; }));
  EXPECT_EQ(focused(), 0);
  EXPECT_EQ(selected(), -1);
  EXPECT_GT(marked(0), 20);
  EXPECT_EQ(marked(1), 0);
  PressKey(VK_TAB);
  ASSERT_TRUE(Pump([&] { return GetFocus() == button; }));
  EXPECT_EQ(marked(0), 0);
  // Back by Shift+Tab, the same row is current again and shows.
  PressKey(VK_TAB, {VK_SHIFT});
  ASSERT_TRUE(Pump([&] { return GetFocus() == list; }));
  EXPECT_EQ(focused(), 0);
  EXPECT_GT(marked(0), 20);

  // A click below the rows gives the list the focus and makes no row current, as on Linux.
  Search("*.txt", tree.Root(), false);
  SetFocus(edit1);
  ASSERT_TRUE(Pump([&] { return GetFocus() == edit1; }));
  RECT client = ScreenClientRect(list);
  ClickAt({(client.left + client.right) / 2, client.bottom - 5});
  ASSERT_TRUE(Pump([&] { return GetFocus() == list; }));
  EXPECT_EQ(focused(), -1);
  EXPECT_EQ(marked(0), 0);

  // Empty, the list shows the same focused or not, as the Linux list does.
  Search("*.none", tree.Root(), false);
  ASSERT_TRUE(Lines().empty());
  SetFocus(edit2);
  ASSERT_TRUE(Pump([&] { return GetFocus() == edit2; }));
  const std::vector<COLORREF> unfocused = ShownPixels(list);
  PressKey(VK_TAB);
  ASSERT_TRUE(Pump([&] { return GetFocus() == list; }));
  EXPECT_EQ(ShownPixels(list), unfocused);
}

TEST_F(Win32WindowTest, TheStatusTextStartsWhereTheLinuxPanelsDoes) {
  Search("*.txt", tree.Root(), false);
  ASSERT_EQ(Text(panel), L"3 files found");
  // The panel from its outer edge: the first column, left to right, where the text is drawn, in
  // the rows inside the edge.
  RECT outer{};
  GetWindowRect(panel, &outer);
  RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  int first = -1;
  EXPECT_TRUE(Pump([&] {
    const std::vector<COLORREF> pixels = ScreenPixels(outer);
    first = -1;
    for (int x = 1; x < width && first < 0; ++x) {
      for (int y = 2; y < height - 2; ++y) {
        if (Luminance(pixels[static_cast<std::size_t>(y * width + x)]) < 0.5 * Luminance(face)) {
          first = x;
          break;
        }
      }
    }
    return first >= 0;
  }));
  // The Linux panel under Xvfb draws its 1-pixel edge and its text from column 4 (half the
  // width of an "x" of its 11-pixel face inside the edge); here the text starts at most a pixel
  // either side, as the glyphs' own side bearings differ.
  std::printf("the status text starts in column %d of the panel\n", first);
  EXPECT_GE(first, 3);
  EXPECT_LE(first, 5);
}

TEST_F(Win32WindowTest, ThePanelHidesWhatItCoversWhenTheWindowIsShortened) {
  const TManyFiles many(30);
  Search("*.txt", many.Root(), false);
  ASSERT_EQ(Text(panel), L"30 files found");
  const int textHeight = widgets.TextHeight(form->Font());
  const auto scaled = [&](int AValue) { return ScaleToTextHeight(AValue, textHeight); };
  const struct {
    int Height;  // the client height, as laid out
    HWND Win32WindowTest::*Covered;
  } cases[] = {{200, &Win32WindowTest::list}, {85, &Win32WindowTest::checkBox}};
  for (const auto& c : cases) {
    HWND covered = this->*c.Covered;
    SCOPED_TRACE(ClassOf(covered));
    RECT frame{};
    RECT client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left,
                 frame.bottom - frame.top - client.bottom + scaled(c.Height),
                 SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window, &client);
    ASSERT_EQ(client.bottom, scaled(c.Height));
    const RECT shown = ChildRect(panel);
    EXPECT_EQ(shown.top, client.bottom - scaled(20));
    RECT overlap{};
    const RECT under = ChildRect(covered);
    ASSERT_TRUE(IntersectRect(&overlap, &shown, &under));
    // The panel is the control found at every point of the overlap...
    for (const POINT point :
         {POINT{overlap.left, overlap.top}, POINT{overlap.right - 1, overlap.bottom - 1},
          POINT{(overlap.left + overlap.right) / 2, (overlap.top + overlap.bottom) / 2}}) {
      EXPECT_EQ(ChildWindowFromPointEx(window, point, CWP_SKIPINVISIBLE), panel);
    }
    if (covered == list) {
      // ... where the list has rows to draw...
      const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      ASSERT_EQ(count, 30);
      const int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
      RECT row{};
      row.left = LVIR_BOUNDS;
      SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(top + 6),
                   reinterpret_cast<LPARAM>(&row));
      MapWindowPoints(list, window, reinterpret_cast<POINT*>(&row), 2);
      RECT rowUnder{};
      EXPECT_TRUE(IntersectRect(&rowUnder, &row, &shown));
    }
    // ... and, however often what it covers is drawn again, it shows nothing but its own
    // background within its bevel right of its text.
    RedrawWindow(covered, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = GetDC(panel);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(panel, WM_GETFONT, 0, 0)));
    SIZE textSize{};
    const std::wstring status = Text(panel);
    GetTextExtentPoint32W(dc, status.c_str(), static_cast<int>(status.size()), &textSize);
    SelectObject(dc, old);
    ReleaseDC(panel, dc);
    RECT area = shown;
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&area), 2);
    const RECT background{area.left + textSize.cx + 8, area.top + 2, area.right - 2,
                          area.bottom - 2};
    const RECT text{area.left + 2, area.top + 2, area.left + textSize.cx + 2, area.bottom - 2};
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const auto only = [&](const RECT& ARect, COLORREF AColour) {
      const std::vector<COLORREF> pixels = ScreenPixels(ARect);
      return std::all_of(pixels.begin(), pixels.end(),
                         [&](COLORREF APixel) { return APixel == AColour; });
    };
    EXPECT_TRUE(Pump([&] { return only(background, face); }));
    EXPECT_FALSE(only(text, face));  // its text is drawn
  }
}

TEST_F(Win32WindowTest, TheSystemShowsTheWaitCursorDuringASearchAndTheControlsOwnAfterIt) {
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  const HCURSOR beam = LoadCursorW(nullptr, IDC_IBEAM);
  SetWindowTextW(edit1, L"*.txt");
  SetWindowTextW(edit2, WideText(tree.Root()).c_str());
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "the mouse moved during the search" : "the mouse still");
    MoveMouseTo(MiddleOf(button));
    ASSERT_TRUE(Pump([&] { return ShownCursor() == LoadCursorW(nullptr, IDC_ARROW); }));
    std::vector<HCURSOR> during;
    form->SetSearchRunner([&](TRummage& ARummage) {
      during.push_back(ShownCursor());
      if (moved) {
        // Over Edit1: held as input is, the move changes nothing until the search ends.
        SetCursorPos(MiddleOf(edit1).x, MiddleOf(edit1).y);
        std::this_thread::sleep_for(300ms);
      }
      during.push_back(ShownCursor());
      ARummage.Execute();
    });
    // The mouse has moved over Edit2 just before the click: the move is handled with the
    // messages that Button1Click handles before the search, once the hourglass is set, and
    // over an edit box too the window keeps it.
    MoveMouseTo(MiddleOf(edit2));
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(during, (std::vector<HCURSOR>{wait, wait}));
    EXPECT_EQ(Text(panel), L"3 files found");
    // Afterwards the edit box under the mouse shows its own, whether or not the mouse moves.
    EXPECT_TRUE(Pump([&] { return ShownCursor() == beam; }));
  }
}

// Clicks AFixture's close box with the mouse, during a search when ADuringSearch is set, and
// checks that the window closes, after the search, and ends the message loop.
void CloseByItsBox(Win32WindowTest& AFixture, bool ADuringSearch) {
  POINT box{};
  ASSERT_TRUE(CloseBoxPoint(AFixture.window, box));
  if (ADuringSearch) {
    AFixture.form->SetSearchRunner([&](TRummage& ARummage) {
      ClickAt(box);
      std::this_thread::sleep_for(300ms);  // the click reaches the queue, where it waits
      ARummage.Execute();
    });
    AFixture.Search("*.txt", AFixture.tree.Root(), false);
    EXPECT_TRUE(IsWindow(AFixture.window));
    EXPECT_EQ(Text(AFixture.panel), L"3 files found");
  } else {
    ClickAt(box);
  }
  EXPECT_TRUE(AFixture.Pump([&] { return !IsWindow(AFixture.window); }));
  MSG quit;
  EXPECT_NE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE), 0);
}

TEST_F(Win32WindowTest, ItsCloseBoxClosesTheWindowAndEndsTheLoop) { CloseByItsBox(*this, false); }

TEST_F(Win32WindowTest, ItsCloseBoxClickedDuringASearchClosesTheWindowAfterIt) {
  CloseByItsBox(*this, true);
}

}  // namespace
