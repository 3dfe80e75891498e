// The window and its controls made of USER32's own controls. The form's window is of a class
// of its own, whose procedure (FormProcedure) serves the form: it passes button clicks and the
// list's notifications on, keeps the docked status bar at the bottom edge, draws the status bar
// (opaque, its text indented as on Linux), shows the hourglass while it is set, gives the focus
// back to the control that had it when the window is activated again (the first in the tab order
// at first), and asks the form before it closes. The message loop clicks a push button for Alt
// and its mnemonic itself, leaving the focus where it is, and hands the other keys to
// IsDialogMessageW, so that Tab, Alt and the check box's mnemonic, and Space on a button work as
// in a dialog; Enter presses the push button that has the focus and nothing else (the window has
// no default button). The z-order of the controls is their tab order, each label just before the
// control it names (as screen readers expect), with the docked status bar above them all.
#include "app/win32/Win32WidgetSet.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <exception>
#include <map>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "app/Application.h"
#include "app/Controls.h"
#include "app/Form.h"
#include "app/win32/ProgramIcon.h"
#include "app/win32/Win32Font.h"
#include "app/win32/Win32ListBox.h"
#include "platform/Wtf8.h"

namespace {

constexpr wchar_t kFormClass[] = L"TRummageForm";
constexpr int kFirstControlId = 100;  // above IDOK and IDCANCEL, which the dialog keys send
constexpr UINT kListViewItem = 102;   // ODT_LISTVIEW, the kind of a list view's rows (MinGW's
                                      // headers lack it)

// What the form's window knows of the form.
struct TWindowData {
  TForm* Form = nullptr;
  TWin32WidgetSet* WidgetSet = nullptr;
  std::map<HWND, TButton*> Buttons;          // the push buttons and their controls
  std::map<HWND, TAlignment> Panels;         // the panels, drawn here, and their texts' alignment
  std::vector<std::pair<HWND, int>> Docked;  // controls docked at the bottom, heights
  TWin32ListBox* List = nullptr;             // the list, whose notifications it handles
  int ListRowHeight = 0;                     // the height of the list's rows, once known
  HWND FirstTabStop = nullptr;               // the first control in the tab order
  HWND SavedFocus = nullptr;                 // the control that had the focus
  std::map<std::tuple<std::string, int32_t, bool>, HFONT> Fonts;  // made for the controls
};

TWindowData* DataOf(HWND AWindow) {
  return reinterpret_cast<TWindowData*>(GetWindowLongPtrW(AWindow, GWLP_USERDATA));
}

// The font AData keeps for AFont, made on first use.
HFONT FontFor(TWindowData& AData, const TFontValue& AFont) {
  const auto key = std::make_tuple(AFont.Name, AFont.Height, AFont.Bold);
  auto found = AData.Fonts.find(key);
  if (found == AData.Fonts.end()) found = AData.Fonts.emplace(key, MakeFont(AFont)).first;
  return found->second;
}

// The text of the window AWindow.
std::wstring WindowText(HWND AWindow) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(AWindow)) + 1, L'\0');
  const int got = GetWindowTextW(AWindow, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

// AChar in upper case, as the system's mnemonics compare.
wchar_t Upper(wchar_t AChar) {
  // CharUpperW takes a single character in place of the pointer's low word.
  return static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(
      CharUpperW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(AChar)))));
}

// The character that follows the single "&" of ACaption, upper-cased; 0 when it has none.
wchar_t MnemonicOf(const std::wstring& ACaption) {
  for (std::size_t i = 0; i + 1 < ACaption.size(); ++i) {
    if (ACaption[i] != L'&') continue;
    if (ACaption[i + 1] != L'&') return Upper(ACaption[i + 1]);
    ++i;  // "&&" is a "&" shown
  }
  return 0;
}

// Clicks the enabled push button of AWindow whose mnemonic is AKey (Alt and the key, a
// WM_SYSCHAR) and leaves the focus where it is, as the Linux window does; returns whether there
// was one. The dialog keys would give the button the focus first.
bool ClickByMnemonic(HWND AWindow, wchar_t AKey) {
  TWindowData* data = DataOf(AWindow);
  if (data == nullptr) return false;
  const wchar_t key = Upper(AKey);
  for (const auto& [handle, button] : data->Buttons) {
    if (IsWindowVisible(handle) == 0 || IsWindowEnabled(handle) == 0) continue;
    if (MnemonicOf(WindowText(handle)) != key) continue;
    TButton* clicked = button;  // the map may change while the click runs
    clicked->Click();
    return true;
  }
  return false;
}

// Sends the keys of a dialog to AWindow's controls; returns whether AMessage was one of them.
bool HandleDialogKey(HWND AWindow, MSG& AMessage) {
  if (AWindow == nullptr || !IsWindow(AWindow)) return false;
  if (AMessage.message == WM_SYSCHAR &&
      (AMessage.hwnd == AWindow || IsChild(AWindow, AMessage.hwnd) != 0) &&
      ClickByMnemonic(AWindow, static_cast<wchar_t>(AMessage.wParam))) {
    return true;
  }
  if (AMessage.message == WM_KEYDOWN && AMessage.wParam == VK_RETURN) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(AWindow, focus)) {
      wchar_t className[16] = {};
      GetClassNameW(focus, className, 16);
      const LONG_PTR style = GetWindowLongPtrW(focus, GWL_STYLE) & BS_TYPEMASK;
      if (_wcsicmp(className, L"Button") == 0 &&
          (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON)) {
        SendMessageW(focus, BM_CLICK, 0, 0);
        return true;
      }
    }
  }
  return IsDialogMessageW(AWindow, &AMessage) != 0;
}

// The indent of a panel's text from its edge in the font selected into ADC: half the width of an
// "x", the Linux panel's rule for a label with a frame.
int PanelIndent(HDC ADC) {
  SIZE x{};
  GetTextExtentPoint32W(ADC, L"x", 1, &x);
  return static_cast<int>(x.cx / 2);
}

// Draws the panel that AItem names: its face colour, and its text in black, vertically centred,
// half the width of an "x" in from the edge it is aligned to, as the Linux panel's text is; the
// static control itself draws the sunken edge around it.
void DrawPanel(const DRAWITEMSTRUCT& AItem, TAlignment AAlignment) {
  FillRect(AItem.hDC, &AItem.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  const std::wstring text = WindowText(AItem.hwndItem);
  auto* font = reinterpret_cast<HFONT>(SendMessageW(AItem.hwndItem, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(AItem.hDC, font) : nullptr;
  RECT area = AItem.rcItem;
  const int indent = PanelIndent(AItem.hDC);
  UINT across = DT_CENTER;
  if (AAlignment == TAlignment::LeftJustify) {
    area.left += indent;
    across = DT_LEFT;
  } else if (AAlignment == TAlignment::RightJustify) {
    area.right -= indent;
    across = DT_RIGHT;
  }
  const int mode = SetBkMode(AItem.hDC, TRANSPARENT);
  const COLORREF colour = SetTextColor(AItem.hDC, RGB(0, 0, 0));
  DrawTextW(AItem.hDC, text.c_str(), static_cast<int>(text.size()), &area,
            across | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  SetTextColor(AItem.hDC, colour);
  SetBkMode(AItem.hDC, mode);
  if (old != nullptr) SelectObject(AItem.hDC, old);
}

// Handles AMessage as the message loop does.
void Dispatch(HWND AMainWindow, MSG& AMessage) {
  if (HandleDialogKey(AMainWindow, AMessage)) return;
  TranslateMessage(&AMessage);
  DispatchMessageW(&AMessage);
}

LRESULT HandleFormMessage(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam) {
  TWindowData* data = DataOf(AWindow);
  if (data == nullptr) return DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
  switch (AMessage) {
    case WM_COMMAND: {
      const auto found = data->Buttons.find(reinterpret_cast<HWND>(ALParam));
      if (HIWORD(AWParam) == BN_CLICKED && found != data->Buttons.end()) found->second->Click();
      return 0;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(ALParam);
      if (data->List != nullptr && header->hwndFrom == data->List->Handle()) {
        return data->List->Notify(*header);
      }
      return 0;
    }
    case WM_MEASUREITEM: {
      // Asked as the list is made, before it is known here: its rows' height is set by then.
      auto& measure = *reinterpret_cast<MEASUREITEMSTRUCT*>(ALParam);
      if (measure.CtlType == kListViewItem && data->ListRowHeight > 0) {
        measure.itemHeight = static_cast<UINT>(data->ListRowHeight);
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(ALParam);
      if (data->List != nullptr && item.hwndItem == data->List->Handle()) {
        data->List->Draw(item);
        return TRUE;
      }
      const auto panel = data->Panels.find(item.hwndItem);
      if (panel != data->Panels.end()) {
        DrawPanel(item, panel->second);
        return TRUE;
      }
      break;
    }
    case WM_SIZE: {
      const int width = LOWORD(ALParam);
      const int height = HIWORD(ALParam);
      for (const auto& [control, controlHeight] : data->Docked) {
        MoveWindow(control, 0, height - controlHeight, width, controlHeight, TRUE);
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(AWParam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR:
      if (data->WidgetSet->HourGlass()) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(AWParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(AWindow, focus)) data->SavedFocus = focus;
      } else {
        HWND target = data->SavedFocus != nullptr && IsWindow(data->SavedFocus)
                          ? data->SavedFocus
                          : data->FirstTabStop;
        if (target != nullptr) SetFocus(target);
      }
      return 0;
    case WM_SETFOCUS:
      if (data->FirstTabStop != nullptr) {
        SetFocus(data->SavedFocus != nullptr && IsWindow(data->SavedFocus) ? data->SavedFocus
                                                                           : data->FirstTabStop);
      }
      return 0;
    case WM_CLOSE:
      if (data->Form->CloseQuery()) DestroyWindow(AWindow);
      return 0;
    case WM_DESTROY:
      if (data->WidgetSet->MainWindow() == AWindow) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      for (const auto& [key, font] : data->Fonts) DeleteObject(font);
      SetWindowLongPtrW(AWindow, GWLP_USERDATA, 0);
      delete data;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
}

// The form's window procedure: no exception leaves it.
LRESULT CALLBACK FormProcedure(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam) {
  LRESULT result = 0;
  bool handled = false;
  CallEventHandler([&] {
    result = HandleFormMessage(AWindow, AMessage, AWParam, ALParam);
    handled = true;
  });
  return handled ? result : DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
}

void RegisterFormClass() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = FormProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kFormClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

// Gives AWindow the program's icon at the system's two sizes; where the program carries none
// (the tests), the class's stays.
void SetProgramIcon(HWND AWindow) {
  for (const auto& [kind, width, height] : {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON},
                                            std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
    HANDLE icon =
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(RUMMAGE_PROGRAM_ICON), IMAGE_ICON,
                   GetSystemMetrics(width), GetSystemMetrics(height), LR_SHARED);
    if (icon != nullptr) SendMessageW(AWindow, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
  }
}

class TWin32TextPeer : public TTextPeer {
 public:
  explicit TWin32TextPeer(HWND AHandle) : FHandle(AHandle) {}
  std::string Text() const override { return NarrowText(WindowText(FHandle)); }
  void SetText(const std::string& AText) override {
    SetWindowTextW(FHandle, WideText(AText).c_str());
  }

 protected:
  HWND FHandle;  // the control
};

// A push button's caption; when the button's control goes, its clicks are no longer passed on.
class TWin32ButtonPeer : public TWin32TextPeer {
 public:
  using TWin32TextPeer::TWin32TextPeer;
  ~TWin32ButtonPeer() override {
    if (TWindowData* data = DataOf(GetParent(FHandle))) data->Buttons.erase(FHandle);
  }
  TWin32ButtonPeer(const TWin32ButtonPeer&) = delete;
  TWin32ButtonPeer& operator=(const TWin32ButtonPeer&) = delete;
};

class TWin32EditPeer : public TEditPeer {
 public:
  explicit TWin32EditPeer(HWND AHandle) : FText(AHandle), FHandle(AHandle) {}
  std::string Text() const override { return FText.Text(); }
  void SetText(const std::string& AText) override { FText.SetText(AText); }
  void SetFocus() override {
    HWND window = GetAncestor(FHandle, GA_ROOT);
    SetForegroundWindow(window);
    ::SetFocus(FHandle);
  }

 private:
  TWin32TextPeer FText;  // the text
  HWND FHandle;          // the edit box
};

class TWin32CheckBoxPeer : public TCheckBoxPeer {
 public:
  explicit TWin32CheckBoxPeer(HWND AHandle) : FHandle(AHandle) {}
  bool Checked() const override { return SendMessageW(FHandle, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void SetChecked(bool AValue) override {
    SendMessageW(FHandle, BM_SETCHECK, AValue ? BST_CHECKED : BST_UNCHECKED, 0);
  }

 private:
  HWND FHandle;  // the check box
};

// The list's peer, which the control owns; it only hands on to the list view object, which the
// window's data refers to as well.
class TWin32ListPeer : public TListBoxPeer {
 public:
  explicit TWin32ListPeer(std::unique_ptr<TWin32ListBox> AList) : FList(std::move(AList)) {}
  ~TWin32ListPeer() override {
    TWindowData* data = DataOf(GetParent(FList->Handle()));
    if (data != nullptr && data->List == FList.get()) data->List = nullptr;
  }
  TWin32ListPeer(const TWin32ListPeer&) = delete;
  TWin32ListPeer& operator=(const TWin32ListPeer&) = delete;
  void Clear() override { FList->Clear(); }
  void AddFiles(const TStringList& AFiles, int32_t ACount) override {
    FList->AddFiles(AFiles, ACount);
  }
  int32_t Count() const override { return FList->Count(); }
  std::string_view Path(int32_t AIndex) const override { return FList->Path(AIndex); }
  std::size_t MemoryBytes() const override { return FList->MemoryBytes(); }

 private:
  std::unique_ptr<TWin32ListBox> FList;  // the list view
};

class TWin32FormPeer : public TFormPeer {
 public:
  explicit TWin32FormPeer(HWND AHandle) : FHandle(AHandle) {}
  ~TWin32FormPeer() override {
    if (IsWindow(FHandle)) DestroyWindow(FHandle);
  }
  TWin32FormPeer(const TWin32FormPeer&) = delete;
  TWin32FormPeer& operator=(const TWin32FormPeer&) = delete;

  HWND Handle() const { return FHandle; }

  void Show() override {
    ShowWindow(FHandle, SW_SHOW);
    UpdateWindow(FHandle);
    SetForegroundWindow(FHandle);
  }
  void PostClose() override { PostMessageW(FHandle, WM_CLOSE, 0, 0); }

 private:
  HWND FHandle;  // the window
};

HWND MakeChild(const wchar_t* AClass, const std::string& AText, DWORD AStyle, DWORD AExStyle,
               HWND AParent, int AId) {
  return CreateWindowExW(AExStyle, AClass, WideText(AText).c_str(),
                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | AStyle, 0, 0, 0, 0, AParent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(AId)), nullptr, nullptr);
}

// The width of AControl's text in AFont, its mnemonic's "&" left out.
int TextWidth(HWND AControl, HFONT AFont) {
  const std::wstring text = WindowText(AControl);
  HDC dc = GetDC(AControl);
  HGDIOBJ old = SelectObject(dc, AFont);
  RECT bounds{};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(AControl, dc);
  return static_cast<int>(bounds.right - bounds.left);
}

// The native control of AControl in AWindow, with its peer set.
HWND CreateControl(TControl& AControl, HWND AWindow, TWindowData& AData, int AId) {
  const DWORD tabStop = AControl.TabStop() ? WS_TABSTOP : 0;
  if (auto* panel = dynamic_cast<TPanel*>(&AControl)) {
    // Drawn by the window (DrawPanel), which places the text as the Linux panel does.
    const DWORD bevel = panel->BevelInner() == TBevelCut::Lowered ? SS_SUNKEN : 0;
    HWND handle = MakeChild(L"Static", panel->Caption(),
                            SS_OWNERDRAW | bevel | SS_NOPREFIX | tabStop, 0, AWindow, AId);
    AData.Panels[handle] = panel->Alignment();
    panel->SetTextPeer(std::make_unique<TWin32TextPeer>(handle));
    return handle;
  }
  if (auto* label = dynamic_cast<TLabel*>(&AControl)) {
    // A caption is never broken onto a second line.
    HWND handle = MakeChild(L"Static", label->Caption(), SS_LEFTNOWORDWRAP, 0, AWindow, AId);
    label->SetTextPeer(std::make_unique<TWin32TextPeer>(handle));
    return handle;
  }
  if (auto* edit = dynamic_cast<TEdit*>(&AControl)) {
    HWND handle = MakeChild(L"Edit", edit->StoredText(), ES_AUTOHSCROLL | ES_LEFT | tabStop,
                            WS_EX_CLIENTEDGE, AWindow, AId);
    SendMessageW(handle, EM_SETLIMITTEXT, 0, 0);  // the largest the control takes
    edit->SetPeer(std::make_unique<TWin32EditPeer>(handle));
    return handle;
  }
  if (auto* list = dynamic_cast<TListBox*>(&AControl)) {
    AData.ListRowHeight = list->ItemHeight();
    auto view = std::make_unique<TWin32ListBox>(AWindow, AId);
    HWND handle = view->Handle();
    if (!AControl.TabStop()) {
      SetWindowLongPtrW(handle, GWL_STYLE, GetWindowLongPtrW(handle, GWL_STYLE) & ~WS_TABSTOP);
    }
    AData.List = view.get();
    list->SetPeer(std::make_unique<TWin32ListPeer>(std::move(view)));
    return handle;
  }
  if (auto* button = dynamic_cast<TButton*>(&AControl)) {
    HWND handle = MakeChild(L"Button", button->Caption(),
                            (button->Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | tabStop, 0,
                            AWindow, AId);
    button->SetTextPeer(std::make_unique<TWin32ButtonPeer>(handle));
    AData.Buttons[handle] = button;
    return handle;
  }
  if (auto* box = dynamic_cast<TCheckBox*>(&AControl)) {
    HWND handle = MakeChild(L"Button", box->Caption(), BS_AUTOCHECKBOX | tabStop, 0, AWindow, AId);
    SendMessageW(handle, BM_SETCHECK, box->StoredChecked() ? BST_CHECKED : BST_UNCHECKED, 0);
    box->SetTextPeer(std::make_unique<TWin32TextPeer>(handle));
    box->SetPeer(std::make_unique<TWin32CheckBoxPeer>(handle));
    return handle;
  }
  return nullptr;
}

// Centres the message box on the screen and captions its button "&OK", when it is activated.
HHOOK gBoxHook = nullptr;

LRESULT CALLBACK BoxHook(int ACode, WPARAM AWParam, LPARAM ALParam) {
  if (ACode == HCBT_ACTIVATE) {
    auto* box = reinterpret_cast<HWND>(AWParam);
    wchar_t className[16] = {};
    GetClassNameW(box, className, 16);
    if (wcscmp(className, L"#32770") == 0) {
      SetDlgItemTextW(box, IDOK, L"&OK");
      RECT frame{};
      GetWindowRect(box, &frame);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
      const RECT& screen = monitor.rcMonitor;
      const int width = frame.right - frame.left;
      const int height = frame.bottom - frame.top;
      SetWindowPos(box, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                   screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      UnhookWindowsHookEx(gBoxHook);
      gBoxHook = nullptr;
    }
  }
  return CallNextHookEx(nullptr, ACode, AWParam, ALParam);
}

}  // namespace

std::wstring WideText(std::string_view AText) {
  std::wstring result;
  if (AppendUtf16(AText, result)) return result;
  // Not WTF-8: each byte that does not start a valid sequence shows as U+FFFD.
  result.clear();
  for (std::size_t i = 0; i < AText.size();) {
    std::size_t length = 1;
    while (length <= 4 && i + length <= AText.size()) {
      std::wstring piece;
      if (AppendUtf16(AText.substr(i, length), piece)) {
        result += piece;
        break;
      }
      ++length;
    }
    if (length > 4 || i + length > AText.size()) {
      result.push_back(L'\uFFFD');
      length = 1;
    }
    i += length;
  }
  return result;
}

std::string NarrowText(std::wstring_view AText) {
  std::string result;
  AppendWtf8(AText, result);
  return result;
}

TWin32WidgetSet::TWin32WidgetSet() { RegisterFormClass(); }

TWin32WidgetSet::~TWin32WidgetSet() = default;

std::unique_ptr<TFormPeer> TWin32WidgetSet::CreateFormPeer(TForm& AForm) {
  constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // The outer size is what the frame makes of the client size.
  RECT outer{0, 0, AForm.ClientWidth(), AForm.ClientHeight()};
  AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
  HWND window =
      CreateWindowExW(0, kFormClass, WideText(AForm.Caption()).c_str(), kStyle, AForm.Left(),
                      AForm.Top(), outer.right - outer.left, outer.bottom - outer.top, nullptr,
                      nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) throw std::runtime_error("The window could not be made");
  SetProgramIcon(window);
  auto peer = std::make_unique<TWin32FormPeer>(window);
  auto* data = new TWindowData;
  data->Form = &AForm;
  data->WidgetSet = this;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
  if (FMainWindow == nullptr) FMainWindow = window;
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(*data, AForm.Font())), FALSE);

  std::vector<std::pair<TControl*, HWND>> made;
  for (int32_t i = 0; i < AForm.ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(AForm.Components(i));
    if (control == nullptr) continue;
    HWND handle = CreateControl(*control, window, *data, kFirstControlId + i);
    if (handle == nullptr) continue;
    // The font before the size: the list view asks for its rows' height again when it is sized,
    // and Wine's forgets an answer equal to its font's height when the font is set afterwards.
    HFONT font = FontFor(*data, control->Font());
    SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // A label is as wide as its caption at least: the form's widths fit the captions drawn in the
    // face it names, and a face drawn wider (Wine's) would cut them.
    int width = control->Width();
    if (dynamic_cast<const TLabel*>(control) != nullptr) {
      width = std::max(width, TextWidth(handle, font));
    }
    MoveWindow(handle, control->Left(), control->Top(), width, control->Height(), FALSE);
    if (control->Align() == TAlign::Bottom) data->Docked.emplace_back(handle, control->Height());
    if (data->List != nullptr && handle == data->List->Handle()) data->List->FitColumn();
    made.emplace_back(control, handle);
  }
  // The z-order, which is the tab order: the tab stops by TabOrder, each preceded by the labels
  // that name it; then the rest; the docked controls on top.
  std::vector<std::pair<TControl*, HWND>> stops;
  for (const auto& entry : made) {
    if (entry.first->TabStop()) stops.push_back(entry);
  }
  std::stable_sort(stops.begin(), stops.end(), [](const auto& AFirst, const auto& ASecond) {
    return AFirst.first->TabOrder() < ASecond.first->TabOrder();
  });
  std::vector<HWND> order;
  for (const auto& [control, handle] : stops) {
    for (const auto& [other, otherHandle] : made) {
      const auto* label = dynamic_cast<const TLabel*>(other);
      if (label != nullptr && label->FocusControl() == control->Name()) {
        order.push_back(otherHandle);
      }
    }
    order.push_back(handle);
  }
  for (const auto& [control, handle] : made) {
    if (std::find(order.begin(), order.end(), handle) == order.end()) order.push_back(handle);
  }
  for (HWND handle : order) {
    SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  for (const auto& [handle, height] : data->Docked) {
    SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (!stops.empty()) data->FirstTabStop = stops.front().second;
  return peer;
}

int TWin32WidgetSet::TextHeight(const TFontValue& AFont) {
  HFONT font = MakeFont(AFont);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return static_cast<int>(metrics.tmHeight);
}

bool TWin32WidgetSet::HandleMessage(bool AWait) {
  MSG message;
  if (AWait) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) return false;
  } else if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) == 0) {
    return true;
  } else if (message.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(message.wParam));
    return false;
  }
  CallEventHandler([&] { Dispatch(static_cast<HWND>(FMainWindow), message); });
  return true;
}

void TWin32WidgetSet::Run(TForm& AMainForm) {
  AMainForm.Show();
  while (HandleMessage(true)) {
  }
}

void TWin32WidgetSet::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(static_cast<HWND>(FMainWindow), message);
  }
}

void TWin32WidgetSet::CallHoldingInput(const std::function<void()>& AWork) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (done == nullptr) throw std::runtime_error("No event for the helper thread");
  std::exception_ptr error;
  std::thread helper([&] {
    try {
      AWork();
    } catch (...) {
      error = std::current_exception();
    }
    SetEvent(done);
  });
  // Painting, timers and the messages sent and posted to the program are handled; input stays
  // in the queue until the handler has returned.
  constexpr DWORD kWake = QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_TIMER;
  constexpr UINT kTake = PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
  bool quit = false;
  int quitCode = 0;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, kTake) != 0) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(message.wParam);
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (MsgWaitForMultipleObjectsEx(1, &done, INFINITE, kWake, 0) == WAIT_OBJECT_0) break;
  }
  helper.join();
  CloseHandle(done);
  if (quit) PostQuitMessage(quitCode);
  if (error) std::rethrow_exception(error);
}

void TWin32WidgetSet::SetCursor(TCursor ACursor) {
  FHourGlass = ACursor == TCursor::HourGlass;
  ::SetCursor(LoadCursorW(nullptr, FHourGlass ? IDC_WAIT : IDC_ARROW));
  if (!FHourGlass) {
    // The control under the mouse shows its own cursor again at once.
    POINT at{};
    if (GetCursorPos(&at) != 0) SetCursorPos(at.x, at.y);
  }
}

void TWin32WidgetSet::ShowError(const std::string& AText) {
  gBoxHook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
  MessageBoxW(static_cast<HWND>(FMainWindow), WideText(AText).c_str(), L"Error",
              MB_OK | MB_ICONERROR | MB_APPLMODAL);
  if (gBoxHook != nullptr) {
    UnhookWindowsHookEx(gBoxHook);
    gBoxHook = nullptr;
  }
}

void* Win32Window(const TForm& AForm) {
  const auto* peer = dynamic_cast<const TWin32FormPeer*>(AForm.Peer());
  return peer != nullptr ? peer->Handle() : nullptr;
}
