#pragma once

#include <memory>
#include <string>

#include "app/WidgetSet.h"

// The Win32 backend: the window and its controls are USER32's own (STATIC for the labels and for
// the status bar, with a sunken edge, docked at the bottom and above what it covers; EDIT;
// BUTTON for the push button and the check box), and the list is a virtual list view of the
// common controls (see Win32ListBox.h for why), so that the keyboard, the focus, mnemonics,
// screen readers and other programs see the controls the window describes. The wide-character
// API throughout; texts are converted from and to UTF-8 (WTF-8 for names) with platform/Wtf8.h.
// Every window procedure and callback catches what its handlers raise and hands it to the
// application's error handling: no C++ exception unwinds through the system's frames.
class TWin32WidgetSet : public TWidgetSet {
 public:
  TWin32WidgetSet();
  ~TWin32WidgetSet() override;
  TWin32WidgetSet(const TWin32WidgetSet&) = delete;
  TWin32WidgetSet& operator=(const TWin32WidgetSet&) = delete;

  std::unique_ptr<TFormPeer> CreateFormPeer(TForm& AForm) override;
  int TextHeight(const TFontValue& AFont) override;
  void Run(TForm& AMainForm) override;
  void ProcessMessages() override;
  void CallHoldingInput(const std::function<void()>& AWork) override;
  void SetCursor(TCursor ACursor) override;
  void ShowError(const std::string& AText) override;

  // Handles one message the way the message loop does (dialog keys first); false once the
  // queue holds WM_QUIT. Waits for a message when AWait is set, else returns true at once when
  // none is waiting. For the tests, which pump messages while they wait for a state.
  bool HandleMessage(bool AWait);

  // Whether the hourglass is shown.
  bool HourGlass() const { return FHourGlass; }
  // The window that runs the message loop's dialog keys (Tab, mnemonics, Enter).
  void* MainWindow() const { return FMainWindow; }

 private:
  void* FMainWindow = nullptr;  // the main window's HWND, once made
  bool FHourGlass = false;      // the wait cursor is set
};

// The HWND of AForm's window, once a TWin32WidgetSet has built it; null otherwise.
void* Win32Window(const TForm& AForm);

// AText (UTF-8, or WTF-8) as UTF-16; a byte that is not part of valid WTF-8 becomes U+FFFD.
std::wstring WideText(std::string_view AText);

// AText (UTF-16) as WTF-8.
std::string NarrowText(std::wstring_view AText);
