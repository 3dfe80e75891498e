/*
 * Gives the window's controls their run-time behaviour and the property tables that describe their
 * published settings. Setters hand a value to the native peer when there is one and keep a copy;
 * the edit text and the check mark are read back from the peer, since the user can change them
 * there. The list box keeps no lines of its own and depends on its peer. Each ClassInfo extends
 * its base class's table, so inherited properties come first.
 */
#include "app/Controls.h"

#include <stdexcept>

#include "app/Application.h"
#include "platform/Exceptions.h"

namespace {

// ABase's properties, under the class name AName, with AExtra after them.
TClassInfo Derived(const TClassInfo& ABase, std::string AName, std::vector<TPropertyInfo> AExtra) {
  // Works on a copy, so the base table stays as it is for the other classes built on it. TButton's
  // table, for example, ends with Caption from TCaptionedControl and then its own Default.
  TClassInfo result = ABase;
  result.Name = std::move(AName);
  for (TPropertyInfo& property : AExtra) result.Properties.push_back(std::move(property));
  return result;
}

// Raised by the run-time operations of a list box that has no native side yet.
[[noreturn]] void NoPeer(const TComponent& AControl) {
  throw Exception(AControl.Name() + " has no window yet");
}

}  // namespace

const TClassInfo& TControl::ClassInfo() {
  // Built on the first call and kept for the rest of the program; asking for the base table inside
  // the initialiser makes sure that one exists first, whichever class is asked for first.
  static const TClassInfo info = Derived(
      TComponent::ClassInfo(), "TControl",
      {IntegerProperty<TControl, &TControl::Left, &TControl::SetLeft>("Left"),
       IntegerProperty<TControl, &TControl::Top, &TControl::SetTop>("Top"),
       IntegerProperty<TControl, &TControl::Width, &TControl::SetWidth>("Width"),
       IntegerProperty<TControl, &TControl::Height, &TControl::SetHeight>("Height"),
       IntegerProperty<TControl, &TControl::TabOrder, &TControl::SetTabOrder>("TabOrder"),
       BooleanProperty<TControl, &TControl::TabStop, &TControl::SetTabStop>("TabStop"),
       EnumerationProperty<TControl, TAlign, &TControl::Align, &TControl::SetAlign>(
           "Align", {"alNone", "alBottom"}),
       FontProperty<TControl, &TControl::Font, &TControl::SetFont>("Font"),
       BooleanProperty<TControl, &TControl::ParentFont, &TControl::SetParentFont>("ParentFont")});
  return info;
}

void TCaptionedControl::SetCaption(std::string AValue) {
  // The peer must be given the text before the move below, which leaves AValue unspecified.
  if (FPeer) FPeer->SetText(AValue);
  FCaption = std::move(AValue);
}

void TCaptionedControl::SetTextPeer(std::unique_ptr<TTextPeer> APeer) { FPeer = std::move(APeer); }

const TClassInfo& TCaptionedControl::ClassInfo() {
  static const TClassInfo info =
      Derived(TControl::ClassInfo(), "TCaptionedControl",
              {StringProperty<TCaptionedControl, &TCaptionedControl::Caption,
                              &TCaptionedControl::SetCaption>("Caption")});
  return info;
}

const TClassInfo& TLabel::ClassInfo() {
  static const TClassInfo info = Derived(
      TCaptionedControl::ClassInfo(), "TLabel",
      {StringProperty<TLabel, &TLabel::FocusControl, &TLabel::SetFocusControl>("FocusControl")});
  return info;
}

std::string TEdit::Text() const { return FPeer ? FPeer->Text() : FText; }

void TEdit::SetText(std::string AValue) {
  if (FPeer) FPeer->SetText(AValue);
  FText = std::move(AValue);
}

void TEdit::SetFocus() {
  if (FPeer) FPeer->SetFocus();
}

void TEdit::SetPeer(std::unique_ptr<TEditPeer> APeer) { FPeer = std::move(APeer); }

const TClassInfo& TEdit::ClassInfo() {
  // Publishes StoredText, whose getter returns the last text set by code; its setter still goes
  // through SetText and so reaches a peer.
  static const TClassInfo info =
      Derived(TControl::ClassInfo(), "TEdit",
              {StringProperty<TEdit, &TEdit::StoredText, &TEdit::SetStoredText>("Text")});
  return info;
}

void TListBox::Clear() {
  if (FPeer) FPeer->Clear();
}

void TListBox::AddFiles(const TStringList& AFiles, int32_t ACount) {
  // Raises instead of dropping the lines, whereas Clear and Count accept a missing peer.
  if (!FPeer) NoPeer(*this);
  FPeer->AddFiles(AFiles, ACount);
}

int32_t TListBox::Count() const { return FPeer ? FPeer->Count() : 0; }

std::string_view TListBox::Path(int32_t AIndex) const {
  // Count is 0 without a peer, so every index raises here and FPeer is not null below. With 3
  // lines, 0 to 2 pass and 3 raises.
  if (AIndex < 0 || AIndex >= Count()) throw EListError("List index out of bounds");
  return FPeer->Path(AIndex);
}

void TListBox::SetPeer(std::unique_ptr<TListBoxPeer> APeer) { FPeer = std::move(APeer); }

const TClassInfo& TListBox::ClassInfo() {
  static const TClassInfo info = Derived(
      TControl::ClassInfo(), "TListBox",
      {IntegerProperty<TListBox, &TListBox::ItemHeight, &TListBox::SetItemHeight>("ItemHeight")});
  return info;
}

void TButton::Click() noexcept {
  CallEventHandler([this] {
    // Calling an empty std::function would throw std::bad_function_call, and the click would end
    // in an error message.
    if (OnClick) OnClick();
  });
}

const TClassInfo& TButton::ClassInfo() {
  static const TClassInfo info =
      Derived(TCaptionedControl::ClassInfo(), "TButton",
              {BooleanProperty<TButton, &TButton::Default, &TButton::SetDefault>("Default")});
  return info;
}

const TClassInfo& TPanel::ClassInfo() {
  // Shared by both bevel properties; the names follow the order of TBevelCut's values and must be
  // kept in step with them.
  static const std::vector<std::string> kBevels = {"bvNone", "bvLowered", "bvRaised"};
  static const TClassInfo info =
      Derived(TCaptionedControl::ClassInfo(), "TPanel",
              {EnumerationProperty<TPanel, TBevelCut, &TPanel::BevelInner, &TPanel::SetBevelInner>(
                   "BevelInner", kBevels),
               EnumerationProperty<TPanel, TBevelCut, &TPanel::BevelOuter, &TPanel::SetBevelOuter>(
                   "BevelOuter", kBevels),
               EnumerationProperty<TPanel, TAlignment, &TPanel::Alignment, &TPanel::SetAlignment>(
                   "Alignment", {"taLeftJustify", "taRightJustify", "taCenter"})});
  return info;
}

bool TCheckBox::Checked() const { return FPeer ? FPeer->Checked() : FChecked; }

void TCheckBox::SetChecked(bool AValue) {
  if (FPeer) FPeer->SetChecked(AValue);
  FChecked = AValue;
}

void TCheckBox::SetPeer(std::unique_ptr<TCheckBoxPeer> APeer) { FPeer = std::move(APeer); }

const TClassInfo& TCheckBox::ClassInfo() {
  static const TClassInfo info =
      Derived(TCaptionedControl::ClassInfo(), "TCheckBox",
              {BooleanProperty<TCheckBox, &TCheckBox::StoredChecked, &TCheckBox::SetStoredChecked>(
                  "Checked")});
  return info;
}
