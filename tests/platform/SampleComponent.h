#pragma once

#include <string>
#include <utility>

#include "platform/Component.h"
#include "platform/PublishedProperty.h"

// A small component for form description tests: published Caption (string), Enabled (Boolean)
// and Hint (string), in that order, so that a Boolean sits between two strings.
class TSample : public TComponent {
 public:
  explicit TSample(TComponent* AOwner) : TComponent(AOwner) {}

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string AValue) { FCaption = std::move(AValue); }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  const std::string& Hint() const { return FHint; }
  void SetHint(std::string AValue) { FHint = std::move(AValue); }

  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = [] {
      TClassInfo result = TComponent::ClassInfo();
      result.Name = "TSample";
      result.Properties.push_back(
          StringProperty<TSample, &TSample::Caption, &TSample::SetCaption>("Caption"));
      result.Properties.push_back(
          BooleanProperty<TSample, &TSample::Enabled, &TSample::SetEnabled>("Enabled"));
      result.Properties.push_back(
          StringProperty<TSample, &TSample::Hint, &TSample::SetHint>("Hint"));
      return result;
    }();
    return info;
  }

  // The name and every property, to compare and restore in one go.
  struct TState {
    std::string Name;      // the component's name
    std::string Caption;   // Caption
    bool Enabled = false;  // Enabled
    std::string Hint;      // Hint
    bool operator==(const TState&) const = default;
  };
  TState State() const { return {Name(), FCaption, FEnabled, FHint}; }
  void SetState(const TState& AState) {
    SetName(AState.Name);
    FCaption = AState.Caption;
    FEnabled = AState.Enabled;
    FHint = AState.Hint;
  }

 private:
  std::string FCaption;   // behind Caption
  bool FEnabled = false;  // behind Enabled
  std::string FHint;      // behind Hint
};
