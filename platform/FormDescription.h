#pragma once

#include <string>
#include <string_view>

#include "platform/Component.h"

// The text form of a component's published properties:
//
//   object Rummage1: TRummage
//     Sort = False
//     SearchDrive = '/srv/data'
//     FileName = '*.txt'
//     SearchSubDirs = True
//   end
//
// The header names the component and its class. Properties follow in declared order: Booleans
// as True or False, always written; strings in single quotes with a quote doubled, every byte
// below 0x20 or not part of valid UTF-8 written outside the quotes as # and its decimal value
// ('a'#10'b'); an empty string is left out.

// Writes AComponent, whose class is described by AClass.
std::string WriteComponent(const TComponent& AComponent, const TClassInfo& AClass);

// Reads ADescription into AComponent: checks the class name against AClass, then sets the name
// and every property the description holds. Raises EReadError, with a message naming the line,
// for malformed input (unknown class or property, wrong kind of value, unterminated string,
// missing end, text after it); AComponent is then left as it was.
void ReadComponent(TComponent& AComponent, const TClassInfo& AClass,
                   std::string_view ADescription);

// The same, with the class taken from the static type T (T::ClassInfo()).
template <class T>
std::string WriteComponent(const T& AComponent) {
  return WriteComponent(AComponent, T::ClassInfo());
}
template <class T>
void ReadComponent(T& AComponent, std::string_view ADescription) {
  ReadComponent(AComponent, T::ClassInfo(), ADescription);
}
