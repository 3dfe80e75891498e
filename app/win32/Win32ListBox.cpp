#include "app/win32/Win32ListBox.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/TooltipText.h"
#include "app/win32/Win32WidgetSet.h"

namespace {

// Room a tooltip takes around its text on each side.
constexpr int kTooltipPadding = 16;

// Pixels between a row's left edge and its text.
constexpr int kTextMargin = 2;

}  // namespace

// The window starts with no size and its column with no width, so nothing is readable until the
// parent has sized the list and called FitColumn.
TWin32ListBox::TWin32ListBox(HWND AParent, int AId)
    : FHandle(CreateWindowExW(
          WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_OWNERDATA |
              LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
          0, 0, 0, 0, AParent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(AId)), nullptr,
          nullptr)) {
  // Without LVS_EX_INFOTIP the list view sends no LVN_GETINFOTIPW, and GetTip would not run.
  SendMessageW(FHandle, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP,
               LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 0;
  SendMessageW(FHandle, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
}

// The client area leaves out the border and a visible vertical scroll bar, so a column of this
// width needs no horizontal scrolling. The width does not follow later size changes by itself.
void TWin32ListBox::FitColumn() {
  RECT client{};
  GetClientRect(FHandle, &client);
  SendMessageW(FHandle, LVM_SETCOLUMNWIDTH, 0, client.right - client.left);
}

// Until the message is handled the control still believes in the old count; a row it asks for in
// between fails the range checks.
void TWin32ListBox::Clear() {
  FLines.Clear();
  SendMessageW(FHandle, LVM_SETITEMCOUNT, 0, 0);
}

void TWin32ListBox::AddFiles(const TStringList& AFiles, int32_t ACount) {
  try {
    FLines.Append(AFiles, ACount);
  } catch (...) {
    // Whatever Append left in FLines before throwing becomes the count, so control and lines agree
    // even after a failure.
    SendMessageW(FHandle, LVM_SETITEMCOUNT, static_cast<WPARAM>(FLines.Count()), 0);
    throw;
  }
  SendMessageW(FHandle, LVM_SETITEMCOUNT, static_cast<WPARAM>(FLines.Count()), 0);
}

void TWin32ListBox::GetDisplayText(LVITEMW& AItem) const {
  if ((AItem.mask & LVIF_TEXT) == 0 || AItem.pszText == nullptr || AItem.cchTextMax <= 0) return;
  if (AItem.iItem < 0 || AItem.iItem >= FLines.Count()) {
    AItem.pszText[0] = L'\0';
    return;
  }
  const std::wstring shown = WideText(ShownPath(FLines.Path(AItem.iItem)));
  // One unit is kept for the final NUL: with cchTextMax 260, at most 259 units are copied.
  const std::size_t length = std::min<std::size_t>(shown.size(), AItem.cchTextMax - 1);
  std::memcpy(AItem.pszText, shown.data(), length * sizeof(wchar_t));
  AItem.pszText[length] = L'\0';
}

void TWin32ListBox::Draw(const DRAWITEMSTRUCT& AItem) const {
  const auto row = static_cast<int32_t>(AItem.itemID);
  // An itemID of -1, which stands for no item, turns negative in the cast and is dropped here.
  if (row < 0 || row >= FLines.Count()) return;
  // The selected row in the highlight colours while the list has the focus, on the face colour
  // otherwise, as a list view keeps its selection shown.
  const bool selected = (AItem.itemState & ODS_SELECTED) != 0;
  const bool focused = GetFocus() == FHandle;
  const int background = !selected ? COLOR_WINDOW : focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE;
  FillRect(AItem.hDC, &AItem.rcItem, GetSysColorBrush(background));
  const std::wstring shown = WideText(ShownPath(FLines.Path(row)));
  auto* font = reinterpret_cast<HFONT>(SendMessageW(FHandle, WM_GETFONT, 0, 0));
  // WM_GETFONT gives null when the control uses the system font; the DC's own font then stays
  // selected and there is nothing to restore.
  HGDIOBJ old = font != nullptr ? SelectObject(AItem.hDC, font) : nullptr;
  const int mode = SetBkMode(AItem.hDC, TRANSPARENT);
  const COLORREF colour = SetTextColor(
      AItem.hDC, GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT text = AItem.rcItem;
  text.left += kTextMargin;
  // DT_NOPREFIX keeps an ampersand in a file name from being taken as an underline mark.
  DrawTextW(AItem.hDC, shown.c_str(), static_cast<int>(shown.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  SetTextColor(AItem.hDC, colour);
  SetBkMode(AItem.hDC, mode);
  if (old != nullptr) SelectObject(AItem.hDC, old);
  if ((AItem.itemState & ODS_FOCUS) != 0 && focused) DrawFocusRect(AItem.hDC, &AItem.rcItem);
}

void TWin32ListBox::MarkCurrentRow() {
  // A click gives the focus with the mouse button down; the list view makes the clicked row
  // current itself, and a click below the rows makes none current, as on Linux.
  if (FLines.Count() == 0 || GetKeyState(VK_LBUTTON) < 0) return;
  if (SendMessageW(FHandle, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) >= 0) return;
  LVITEMW item{};
  item.stateMask = LVIS_FOCUSED;
  item.state = LVIS_FOCUSED;
  SendMessageW(FHandle, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
}

void TWin32ListBox::GetTip(int32_t ARow, wchar_t* ABuffer, int ASize) const {
  if (ABuffer == nullptr || ASize <= 0) return;
  // Emptied first, so that a row out of range yields an empty tip instead of leftover buffer
  // contents.
  ABuffer[0] = L'\0';
  if (ARow < 0 || ARow >= FLines.Count()) return;
  const std::wstring exact = WideText(FLines.Path(ARow));
  HWND tips = reinterpret_cast<HWND>(SendMessageW(FHandle, LVM_GETTOOLTIPS, 0, 0));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(FHandle, MONITOR_DEFAULTTONEAREST), &monitor);
  const int width = monitor.rcWork.right - monitor.rcWork.left - 2 * kTooltipPadding;
  // A maximum width makes the tooltip honour line breaks. It exceeds the wrapping width so that
  // the control does not break lines again: a work area 1920 wide gives 1888 for wrapping and 1904
  // here.
  if (tips != nullptr) SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, width + kTooltipPadding);
  // Widths are measured with the tooltip's own font where it has a window, since the list's font
  // may differ.
  HDC dc = GetDC(tips != nullptr ? tips : FHandle);
  auto* font =
      reinterpret_cast<HFONT>(SendMessageW(tips != nullptr ? tips : FHandle, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  const std::u16string wrapped = WrapToWidth(
      std::u16string_view(reinterpret_cast<const char16_t*>(exact.data()), exact.size()), width,
      kTooltipLines, [dc](char32_t AChar) {
        wchar_t units[2];
        int count = 1;
        if (AChar >= 0x10000) {
          // GDI takes UTF-16, so a character above U+FFFF is measured as a surrogate pair: U+1F600
          // leaves 0xF600, giving 0xD83D and 0xDE00.
          units[0] = static_cast<wchar_t>(0xD800 + ((AChar - 0x10000) >> 10));
          units[1] = static_cast<wchar_t>(0xDC00 + ((AChar - 0x10000) & 0x3FF));
          count = 2;
        } else {
          units[0] = static_cast<wchar_t>(AChar);
        }
        SIZE size{};
        GetTextExtentPoint32W(dc, units, count, &size);
        return static_cast<int>(size.cx);
      });
  // The font is deselected before the DC goes back, and ReleaseDC must name the same window as
  // GetDC did.
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(tips != nullptr ? tips : FHandle, dc);
  // Lines end in CR LF for the tooltip.
  std::wstring text;
  for (const char16_t unit : wrapped) {
    if (unit == u'\n') text.push_back(L'\r');
    text.push_back(static_cast<wchar_t>(unit));
  }
  const auto room = static_cast<std::size_t>(ASize - 1);  // characters before the final NUL
  if (text.size() > room) {
    // The lines are longer than the buffer the list view gives (INFOTIPSIZE characters, less
    // than five lines of a wide screen hold): they are cut where it ends, before a whole
    // character and a whole line break, and "…" says so.
    std::size_t keep = room > 0 ? room - 1 : 0;
    // A high surrogate at the end would lose its other half to the cut, so it goes too.
    if (keep > 0 && IS_HIGH_SURROGATE(text[keep - 1])) --keep;
    while (keep > 0 && (text[keep - 1] == L'\r' || text[keep - 1] == L'\n')) --keep;
    text.resize(keep);
    // With ASize 1024, room is 1023: up to 1022 units are kept, this one follows, and the NUL
    // takes the last place.
    if (room > 0) text.push_back(L'\u2026');
  }
  std::memcpy(ABuffer, text.data(), text.size() * sizeof(wchar_t));
  ABuffer[text.size()] = L'\0';
}

void TWin32ListBox::CopySelected() {
  // Starting from -1 searches from the first row; the result is -1 when nothing is selected.
  const auto row = static_cast<int32_t>(
      SendMessageW(FHandle, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (row < 0 || row >= FLines.Count()) return;
  // Both strings are built before the clipboard is opened, so an exception here cannot leave it
  // open and blocked for other programs.
  const std::wstring exact = WideText(FLines.Path(row));
  const std::wstring absolute = WideText(FLines.AbsolutePath(row));
  if (OpenClipboard(FHandle) == 0) return;
  EmptyClipboard();
  // The text.
  if (HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, (exact.size() + 1) * sizeof(wchar_t))) {
    auto* units = static_cast<wchar_t*>(GlobalLock(text));
    std::memcpy(units, exact.c_str(), (exact.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(text);
    // After a successful SetClipboardData the system owns the memory; it is freed here only on
    // failure.
    if (SetClipboardData(CF_UNICODETEXT, text) == nullptr) GlobalFree(text);
  }
  // The file: a DROPFILES header, then the path and an empty one that ends the list.
  const std::size_t bytes = sizeof(DROPFILES) + (absolute.size() + 2) * sizeof(wchar_t);
  // For a path of 4 characters this is the 20-byte header plus 12 bytes. GMEM_ZEROINIT supplies
  // both closing NULs, as only the characters are copied below.
  if (HGLOBAL files = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)) {
    auto* drop = static_cast<DROPFILES*>(GlobalLock(files));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), absolute.c_str(),
                absolute.size() * sizeof(wchar_t));
    GlobalUnlock(files);
    if (SetClipboardData(CF_HDROP, files) == nullptr) GlobalFree(files);
  }
  CloseClipboard();
}

LRESULT TWin32ListBox::Notify(const NMHDR& AHeader) {
  switch (AHeader.code) {
    case LVN_GETDISPINFOW:
      GetDisplayText(reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(AHeader)).item);
      return 0;
    case LVN_GETINFOTIPW: {
      auto& tip = reinterpret_cast<NMLVGETINFOTIPW&>(const_cast<NMHDR&>(AHeader));
      GetTip(tip.iItem, tip.pszText, tip.cchTextMax);
      return 0;
    }
    case LVN_KEYDOWN: {
      const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(AHeader);
      if (key.wVKey == 'C' && GetKeyState(VK_CONTROL) < 0) CopySelected();
      return 0;
    }
    case NM_SETFOCUS:
      MarkCurrentRow();
      return 0;
    case LVN_ODFINDITEMW:
      // Typing letters does not jump between lines.
      return -1;
    default:
      return 0;
  }
}
