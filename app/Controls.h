#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/WidgetSet.h"
#include "platform/Component.h"
#include "platform/PublishedProperty.h"

class TStringList;

// The window's controls as its logic and its form description see them, whatever the toolkit:
// each holds its published settings (read from the description) and reaches its native side
// through a peer that the backend sets when it builds the window. Before that, and in the fake
// backend's absence, the run-time operations use the published values.

// Where a control is docked in its window.
enum class TAlign { None, Bottom };

// A panel's bevel.
enum class TBevelCut { None, Lowered, Raised };

// How a control's text lies across it.
enum class TAlignment { LeftJustify, RightJustify, Center };

// The base of the controls: position and size within the window's client area, the place in
// the tab order, docking and the font.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}

  int32_t Left() const { return FLeft; }
  void SetLeft(int32_t AValue) { FLeft = AValue; }
  int32_t Top() const { return FTop; }
  void SetTop(int32_t AValue) { FTop = AValue; }
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t AValue) { FWidth = AValue; }
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t AValue) { FHeight = AValue; }
  // The place in the tab order, from 0; -1 for a control that takes no focus.
  int32_t TabOrder() const { return FTabOrder; }
  void SetTabOrder(int32_t AValue) { FTabOrder = AValue; }
  // Whether the Tab key stops at the control.
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool AValue) { FTabStop = AValue; }
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign AValue) { FAlign = AValue; }
  // The control's font; the window's when ParentFont is set (the default).
  const TFontValue& Font() const { return FFont; }
  void SetFont(TFontValue AValue) { FFont = std::move(AValue); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool AValue) { FParentFont = AValue; }

  // "TControl" with Left, Top, Width, Height, TabOrder, TabStop, Align, Font and ParentFont.
  static const TClassInfo& ClassInfo();

 private:
  int32_t FLeft = 0;             // behind Left
  int32_t FTop = 0;              // behind Top
  int32_t FWidth = 0;            // behind Width
  int32_t FHeight = 0;           // behind Height
  int32_t FTabOrder = -1;        // behind TabOrder
  bool FTabStop = false;         // behind TabStop
  TAlign FAlign = TAlign::None;  // behind Align
  TFontValue FFont;              // behind Font
  bool FParentFont = true;       // behind ParentFont
};

// A control that shows a caption: the labels, the button, the panel, the check box. Setting
// the caption shows it on the native control once there is one (the user cannot change it).
class TCaptionedControl : public TControl {
 public:
  explicit TCaptionedControl(TComponent* AOwner) : TControl(AOwner) {}

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string AValue);

  // The native text; the control owns it.
  void SetTextPeer(std::unique_ptr<TTextPeer> APeer);

  // "TCaptionedControl": TControl's properties and Caption.
  static const TClassInfo& ClassInfo();

 private:
  std::string FCaption;              // behind Caption while there is no peer
  std::unique_ptr<TTextPeer> FPeer;  // the native text
};

// A label: a caption beside another control; it takes no focus. FocusControl names the control
// it is the caption of, so that a screen reader reads the caption as that control's name.
class TLabel : public TCaptionedControl {
 public:
  explicit TLabel(TComponent* AOwner) : TCaptionedControl(AOwner) {}

  const std::string& FocusControl() const { return FFocusControl; }
  void SetFocusControl(std::string AValue) { FFocusControl = std::move(AValue); }

  // "TLabel": TCaptionedControl's properties and FocusControl.
  static const TClassInfo& ClassInfo();

 private:
  std::string FFocusControl;  // behind FocusControl: a control's name, or empty
};

// A single-line edit box with no length limit of its own.
class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* AOwner) : TControl(AOwner) {}

  // The text, whole (no length limit), as UTF-8.
  std::string Text() const;
  void SetText(std::string AValue);
  // Gives the edit box the input focus.
  void SetFocus();

  void SetPeer(std::unique_ptr<TEditPeer> APeer);

  const std::string& StoredText() const { return FText; }
  void SetStoredText(std::string AValue) { SetText(std::move(AValue)); }

  // "TEdit": TControl's properties and Text.
  static const TClassInfo& ClassInfo();

 private:
  std::string FText;                 // behind Text while there is no peer
  std::unique_ptr<TEditPeer> FPeer;  // the native edit box
};

// The list of found paths: unsorted, a single line selectable, rows ItemHeight pixels high. It
// shows each path with A to Z in lower case and keeps the exact path beside it (tooltip,
// Ctrl+C).
class TListBox : public TControl {
 public:
  explicit TListBox(TComponent* AOwner) : TControl(AOwner) {}

  int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int32_t AValue) { FItemHeight = AValue; }

  // Removes every line.
  void Clear();
  // Appends entries 0 to ACount - 1 of AFiles, as TListBoxPeer::AddFiles says.
  void AddFiles(const TStringList& AFiles, int32_t ACount);
  // The number of lines, and the exact path of line AIndex.
  int32_t Count() const;
  std::string_view Path(int32_t AIndex) const;
  // The bytes the lines take (TListBoxPeer::MemoryBytes); 0 without a peer.
  std::size_t MemoryBytes() const { return FPeer ? FPeer->MemoryBytes() : 0; }

  void SetPeer(std::unique_ptr<TListBoxPeer> APeer);

  // "TListBox": TControl's properties and ItemHeight.
  static const TClassInfo& ClassInfo();

 private:
  int32_t FItemHeight = 13;             // behind ItemHeight
  std::unique_ptr<TListBoxPeer> FPeer;  // the native list; lines need it
};

// A push button. A click (the mouse, Space or Enter while it has the focus, or Alt and its
// mnemonic) calls OnClick; Default makes Enter anywhere in the window press it.
class TButton : public TCaptionedControl {
 public:
  explicit TButton(TComponent* AOwner) : TCaptionedControl(AOwner) {}

  bool Default() const { return FDefault; }
  void SetDefault(bool AValue) { FDefault = AValue; }

  // Called for a click; not published.
  std::function<void()> OnClick;

  // What the backend calls for a click: runs OnClick, handing an exception that escapes it to
  // the application's error handling. Never throws.
  void Click() noexcept;

  // "TButton": TCaptionedControl's properties and Default.
  static const TClassInfo& ClassInfo();

 private:
  bool FDefault = false;  // behind Default
};

// A panel: an opaque area with a caption, framed by its bevels; the status bar.
class TPanel : public TCaptionedControl {
 public:
  explicit TPanel(TComponent* AOwner) : TCaptionedControl(AOwner) {}

  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut AValue) { FBevelInner = AValue; }
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut AValue) { FBevelOuter = AValue; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment AValue) { FAlignment = AValue; }

  // "TPanel": TCaptionedControl's properties, BevelInner, BevelOuter and Alignment.
  static const TClassInfo& ClassInfo();

 private:
  TBevelCut FBevelInner = TBevelCut::None;     // behind BevelInner
  TBevelCut FBevelOuter = TBevelCut::Raised;   // behind BevelOuter
  TAlignment FAlignment = TAlignment::Center;  // behind Alignment
};

// A check box with its caption.
class TCheckBox : public TCaptionedControl {
 public:
  explicit TCheckBox(TComponent* AOwner) : TCaptionedControl(AOwner) {}

  bool Checked() const;
  void SetChecked(bool AValue);

  void SetPeer(std::unique_ptr<TCheckBoxPeer> APeer);

  bool StoredChecked() const { return FChecked; }
  void SetStoredChecked(bool AValue) { SetChecked(AValue); }

  // "TCheckBox": TCaptionedControl's properties and Checked.
  static const TClassInfo& ClassInfo();

 private:
  bool FChecked = false;                 // behind Checked while there is no peer
  std::unique_ptr<TCheckBoxPeer> FPeer;  // the native check box
};
