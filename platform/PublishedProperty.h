#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

class TComponent;

// The kinds of value a published property holds.
enum class TPropertyKind { Boolean, String };

using TPropertyValue = std::variant<bool, std::string>;

// One published property: its name, its kind, and how to read and write it on a component of
// the class that declares it.
struct TPropertyInfo {
  std::string Name;
  TPropertyKind Kind;
  TPropertyValue (*Get)(const TComponent&);
  void (*Set)(TComponent&, const TPropertyValue&);
};

// A component class as a form description sees it: its name, and its published properties in
// declared order, those of its base classes first.
struct TClassInfo {
  std::string Name;
  std::vector<TPropertyInfo> Properties;
};

// Declares a Boolean property of class T read by AGet and written by ASet.
template <class T, bool (T::*AGet)() const, void (T::*ASet)(bool)>
TPropertyInfo BooleanProperty(std::string AName) {
  return {std::move(AName), TPropertyKind::Boolean,
          [](const TComponent& c) -> TPropertyValue { return (static_cast<const T&>(c).*AGet)(); },
          [](TComponent& c, const TPropertyValue& v) {
            (static_cast<T&>(c).*ASet)(std::get<bool>(v));
          }};
}

// Declares a string property of class T read by AGet and written by ASet.
template <class T, const std::string& (T::*AGet)() const, void (T::*ASet)(std::string)>
TPropertyInfo StringProperty(std::string AName) {
  return {std::move(AName), TPropertyKind::String,
          [](const TComponent& c) -> TPropertyValue { return (static_cast<const T&>(c).*AGet)(); },
          [](TComponent& c, const TPropertyValue& v) {
            (static_cast<T&>(c).*ASet)(std::get<std::string>(v));
          }};
}
