/*
 * Prepares a window from its published settings and passes show and close requests on to its
 * native peer. BuildWindow scales the stored sizes to the real text height, hands down the font
 * and only then creates the peer from the finished form. Show and Close do nothing before that.
 * ClassInfo lists the settings and the control classes a form may hold.
 */
#include "app/Form.h"

#include "app/Controls.h"

TForm::~TForm() {
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  // Comes after the controls; left to the base class destructor, they would outlive FPeer, a
  // member destroyed before that runs.
  FPeer.reset();
}

void TForm::BuildWindow(TWidgetSet& AWidgetSet) {
  const int textHeight = AWidgetSet.TextHeight(FFont);
  const auto scale = [textHeight](int32_t AValue) {
    return textHeight == kDesignTextHeight ? AValue : ScaleToTextHeight(AValue, textHeight);
  };
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(Components(i));
    if (control == nullptr) continue;
    // The scaled values overwrite the stored ones, so a second call would scale again: at text
    // height 16, 13 becomes 16, then 20.
    control->SetLeft(scale(control->Left()));
    control->SetTop(scale(control->Top()));
    control->SetWidth(scale(control->Width()));
    control->SetHeight(scale(control->Height()));
    if (auto* list = dynamic_cast<TListBox*>(control)) {
      list->SetItemHeight(scale(list->ItemHeight()));
    }
    if (control->ParentFont()) control->SetFont(FFont);
  }
  FClientWidth = scale(FClientWidth);
  FClientHeight = scale(FClientHeight);
  FPeer = AWidgetSet.CreateFormPeer(*this);
}

void TForm::Show() {
  if (FPeer) FPeer->Show();
}

void TForm::Close() {
  if (FPeer) FPeer->PostClose();
}

const TClassInfo& TForm::ClassInfo() {
  static const TClassInfo info = [] {
    TClassInfo result = TComponent::ClassInfo();
    result.Name = "TForm";
    result.Properties.push_back(
        StringProperty<TForm, &TForm::Caption, &TForm::SetCaption>("Caption"));
    result.Properties.push_back(IntegerProperty<TForm, &TForm::Left, &TForm::SetLeft>("Left"));
    result.Properties.push_back(IntegerProperty<TForm, &TForm::Top, &TForm::SetTop>("Top"));
    result.Properties.push_back(
        IntegerProperty<TForm, &TForm::ClientWidth, &TForm::SetClientWidth>("ClientWidth"));
    result.Properties.push_back(
        IntegerProperty<TForm, &TForm::ClientHeight, &TForm::SetClientHeight>("ClientHeight"));
    result.Properties.push_back(FontProperty<TForm, &TForm::Font, &TForm::SetFont>("Font"));
    result.Nested = {NestedClass<TLabel>(),  NestedClass<TEdit>(),  NestedClass<TListBox>(),
                     NestedClass<TButton>(), NestedClass<TPanel>(), NestedClass<TCheckBox>()};
    return result;
  }();
  return info;
}

int ScaleToTextHeight(int AValue, int ATextHeight) {
  // Floor division keeps "halves up" right for negative values too.
  const long long twice = 2LL * AValue * ATextHeight + kDesignTextHeight;
  // For -3 at height 16, twice is -83; dividing by 26 truncates to -3 with remainder -5, and the
  // step down gives -4, the nearest to -3.69.
  const long long divisor = 2LL * kDesignTextHeight;
  long long quotient = twice / divisor;
  if (twice % divisor != 0 && twice < 0) --quotient;
  return static_cast<int>(quotient);
}
