#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/PublishedProperty.h"

class TForm;
class TStringList;

// The layer between the window's logic and a toolkit: the few operations of the platform that
// the window uses, each implemented by a backend (Qt Widgets on Linux, Win32 on Windows, a fake
// one in the tests). Texts cross it as UTF-8. The window's logic calls these on the thread that
// runs the window; a backend calls back into the logic only through TControl::Click,
// TForm::CloseQuery and TApplication::HandleException, and catches every exception at its
// boundary.

// The application-wide cursor.
enum class TCursor { Default, HourGlass };

// The native side of a control that shows a text: a label, the panel, an edit box.
class TTextPeer {
 public:
  virtual ~TTextPeer() = default;
  virtual std::string Text() const = 0;
  // Shows AText from the next time messages are handled.
  virtual void SetText(const std::string& AText) = 0;
};

// The native side of an edit box.
class TEditPeer : public TTextPeer {
 public:
  // Gives the edit box the input focus (the window is activated first).
  virtual void SetFocus() = 0;
};

// The native side of a check box.
class TCheckBoxPeer {
 public:
  virtual ~TCheckBoxPeer() = default;
  virtual bool Checked() const = 0;
  virtual void SetChecked(bool AValue) = 0;
};

// The native side of the list box of found paths.
class TListBoxPeer {
 public:
  virtual ~TListBoxPeer() = default;
  // Removes every line.
  virtual void Clear() = 0;
  // Appends entries 0 to ACount - 1 of AFiles (see TFoundLines::Append: errors keep the lines
  // appended before them).
  virtual void AddFiles(const TStringList& AFiles, int32_t ACount) = 0;
  // The number of lines.
  virtual int32_t Count() const = 0;
  // The exact path of line AIndex, 0 <= AIndex < Count().
  virtual std::string_view Path(int32_t AIndex) const = 0;
  // The bytes the lines take in the program, the control's own share included.
  virtual std::size_t MemoryBytes() const = 0;
};

// The native window of a form and of the controls it holds.
class TFormPeer {
 public:
  virtual ~TFormPeer() = default;
  // Shows the window.
  virtual void Show() = 0;
  // Closes the window once the handler that runs now has returned; the close asks
  // TForm::CloseQuery first, as a close by the user does.
  virtual void PostClose() = 0;
};

// A toolkit, as the application object and the screen object reach it.
class TWidgetSet {
 public:
  virtual ~TWidgetSet() = default;

  // Makes the native window of AForm and of every control it holds, as their published
  // properties give them (positions already scaled), and sets each control's peer.
  virtual std::unique_ptr<TFormPeer> CreateFormPeer(TForm& AForm) = 0;

  // The text height, in pixels, of AFont as this toolkit renders it (the line spacing of the
  // face: ascent, descent and leading).
  virtual int TextHeight(const TFontValue& AFont) = 0;

  // Shows AMainForm and handles messages until it has been closed.
  virtual void Run(TForm& AMainForm) = 0;

  // Handles every message that is waiting, repainting included, and returns when none is left.
  virtual void ProcessMessages() = 0;

  // Runs AWork on a helper thread and waits for it to end, meanwhile handling painting and the
  // messages sent and posted to the program, but no user input, which stays queued until this
  // returns. An exception escaping AWork is raised again here. AWork must not touch controls.
  virtual void CallHoldingInput(const std::function<void()>& AWork) = 0;

  // Sets the application-wide cursor.
  virtual void SetCursor(TCursor ACursor) = 0;

  // Shows AText in the modal message dialog of the error kind: titled "Error", with the system's
  // error icon and one button "&OK", the default; centred on the screen. Returns when it has
  // been closed.
  virtual void ShowError(const std::string& AText) = 0;
};
