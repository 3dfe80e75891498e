#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Component.h"
#include "platform/PublishedProperty.h"
#include "tests/platform/SampleComponent.h"

// A component for form description tests of the other kinds and of nesting: published Count
// (integer), Shape (enumeration), Font (font) and Title (string), in that order; a description
// of it may hold TGadget and TSample blocks.
class TGadget : public TComponent {
 public:
  enum class TShape { None, Round, Square };

  explicit TGadget(TComponent* AOwner) : TComponent(AOwner) {}

  int32_t Count() const { return FCount; }
  void SetCount(int32_t AValue) { FCount = AValue; }
  TShape Shape() const { return FShape; }
  void SetShape(TShape AValue) { FShape = AValue; }
  const TFontValue& Font() const { return FFont; }
  void SetFont(TFontValue AValue) { FFont = std::move(AValue); }
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string AValue) { FTitle = std::move(AValue); }

  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = [] {
      TClassInfo result = TComponent::ClassInfo();
      result.Name = "TGadget";
      result.Properties.push_back(
          IntegerProperty<TGadget, &TGadget::Count, &TGadget::SetCount>("Count"));
      result.Properties.push_back(
          EnumerationProperty<TGadget, TShape, &TGadget::Shape, &TGadget::SetShape>(
              "Shape", {"shNone", "shRound", "shSquare"}));
      result.Properties.push_back(FontProperty<TGadget, &TGadget::Font, &TGadget::SetFont>("Font"));
      result.Properties.push_back(
          StringProperty<TGadget, &TGadget::Title, &TGadget::SetTitle>("Title"));
      result.Nested = {NestedClass<TGadget>(), NestedClass<TSample>()};
      return result;
    }();
    return info;
  }

  // The name, every property and the state of every owned component, to compare in one go.
  struct TState {
    std::string Name;                      // the component's name
    int32_t Count = 0;                     // Count
    TShape Shape = TShape::None;           // Shape
    TFontValue Font;                       // Font
    std::string Title;                     // Title
    std::string Order;                     // the class of each owned one: G or S, in order
    std::vector<TState> Gadgets;           // the gadgets it owns, in order
    std::vector<TSample::TState> Samples;  // the samples it owns, in order
    bool operator==(const TState&) const = default;
  };
  TState State() const {
    TState state{Name(), FCount, FShape, FFont, FTitle, {}, {}, {}};
    for (int32_t i = 0; i < ComponentCount(); ++i) {
      if (const auto* gadget = dynamic_cast<const TGadget*>(Components(i))) {
        state.Order.push_back('G');
        state.Gadgets.push_back(gadget->State());
      } else {
        state.Order.push_back('S');
        state.Samples.push_back(dynamic_cast<const TSample&>(*Components(i)).State());
      }
    }
    return state;
  }

 private:
  int32_t FCount = 0;            // behind Count
  TShape FShape = TShape::None;  // behind Shape
  TFontValue FFont;              // behind Font
  std::string FTitle;            // behind Title
};
