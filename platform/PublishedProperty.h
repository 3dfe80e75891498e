#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

class TComponent;

// The kinds of value a published property holds.
enum class TPropertyKind { Boolean, String, Integer, Enumeration, Font };

// The colours a font can be given: the system's colour for window text, or black.
enum class TFontColor { WindowText, Black };

// A font as a description gives it: its face, its character height in pixels, its weight and
// its colour.
struct TFontValue {
  std::string Name = "Sans Serif";            // the face asked for
  int32_t Height = 11;                        // character height in pixels (no leading)
  bool Bold = false;                          // bold rather than regular
  TFontColor Color = TFontColor::WindowText;  // colour of the text
  bool operator==(const TFontValue&) const = default;
};

// A property's value: bool for Boolean, std::string for String, int32_t for Integer and for
// Enumeration (the position of the value's name in TPropertyInfo::Values), TFontValue for Font.
using TPropertyValue = std::variant<bool, std::string, int32_t, TFontValue>;

// One published property: its name, its kind, and how to read and write it on a component of
// the class that declares it; for an enumeration, the names of its values in order.
struct TPropertyInfo {
  std::string Name;
  TPropertyKind Kind;
  TPropertyValue (*Get)(const TComponent&);
  void (*Set)(TComponent&, const TPropertyValue&);
  std::vector<std::string> Values = {};
};

struct TClassInfo;

// A class whose components a description of another class may hold, one "object" block each:
// its description (a function, so that a class may hold its own kind), how to make a component
// of it owned by a given one, and its type, by which the writer knows a component of it.
struct TNestedClass {
  const TClassInfo& (*Class)();
  TComponent* (*Create)(TComponent& AOwner);
  const std::type_info* Type;
};

// A component class as a form description sees it: its name, its published properties in
// declared order (those of its base classes first), and the classes its components may own in
// a description.
struct TClassInfo {
  std::string Name;
  std::vector<TPropertyInfo> Properties;
  std::vector<TNestedClass> Nested = {};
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

// Declares a 32-bit integer property of class T read by AGet and written by ASet.
template <class T, int32_t (T::*AGet)() const, void (T::*ASet)(int32_t)>
TPropertyInfo IntegerProperty(std::string AName) {
  return {std::move(AName), TPropertyKind::Integer,
          [](const TComponent& c) -> TPropertyValue { return (static_cast<const T&>(c).*AGet)(); },
          [](TComponent& c, const TPropertyValue& v) {
            (static_cast<T&>(c).*ASet)(std::get<int32_t>(v));
          }};
}

// Declares a property of class T whose values are those of the enumeration E, read by AGet and
// written by ASet; AValues names E's values 0, 1, 2... in order.
template <class T, class E, E (T::*AGet)() const, void (T::*ASet)(E)>
TPropertyInfo EnumerationProperty(std::string AName, std::vector<std::string> AValues) {
  return {std::move(AName), TPropertyKind::Enumeration,
          [](const TComponent& c) -> TPropertyValue {
            return static_cast<int32_t>((static_cast<const T&>(c).*AGet)());
          },
          [](TComponent& c, const TPropertyValue& v) {
            (static_cast<T&>(c).*ASet)(static_cast<E>(std::get<int32_t>(v)));
          },
          std::move(AValues)};
}

// Declares a font property of class T read by AGet and written by ASet.
template <class T, const TFontValue& (T::*AGet)() const, void (T::*ASet)(TFontValue)>
TPropertyInfo FontProperty(std::string AName) {
  return {std::move(AName), TPropertyKind::Font,
          [](const TComponent& c) -> TPropertyValue { return (static_cast<const T&>(c).*AGet)(); },
          [](TComponent& c, const TPropertyValue& v) {
            (static_cast<T&>(c).*ASet)(std::get<TFontValue>(v));
          }};
}

// The class T (with T::ClassInfo() and a constructor taking the owner) as one that a
// description may nest.
template <class T>
TNestedClass NestedClass() {
  return {&T::ClassInfo, [](TComponent& AOwner) -> TComponent* { return new T(&AOwner); },
          &typeid(T)};
}
