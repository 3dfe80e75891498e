#pragma once

#include <string>
#include <string_view>

#include "platform/Component.h"
#include "platform/Exceptions.h"

// The text form of a component's published properties and of the components it holds:
//
//   object Form1: TForm1
//     Caption = 'Search'
//     Left = 114
//     Font.Name = 'MS Sans Serif'
//     Font.Height = 11
//     Font.Bold = True
//     Font.Color = clBlack
//     object Panel1: TPanel
//       Align = alBottom
//     end
//     object Rummage1: TRummage
//       SearchDrive = '/srv/data'
//       SearchSubDirs = True
//     end
//   end
//
// Written: the header "object Name: Class" ("object Class" for a component without a name);
// then the properties in declared order, indented by two spaces more, as "Name = value":
// Booleans as True or False, integers in decimal, enumerations by the name of their value, all
// always written; strings in single quotes with a quote doubled, every byte below 0x20 or not
// part of valid UTF-8 written outside the quotes as # and its decimal value ('a'#10'b', #10#13,
// 'it''s'), an empty string left out; a font as its four parts Name (a string, written even
// when empty), Height (an integer), Bold (a Boolean) and Color (clWindowText or clBlack). Then
// the components it owns, in the order they were created, each as a block of its own, and the
// line "end". Every line ends in "\n". #N always stands for the single byte N, so any bytes
// survive the round trip.
//
// Read: lines may end in "\n" or "\r\n"; blank lines, blanks (spaces, tabs, carriage returns)
// around the words and between the parts of a string value, and a leading UTF-8 byte order mark
// are ignored, and so is the indentation. Keywords, class, property and value names and
// True/False are matched exactly, case included. A string value is a sequence of quoted parts
// and #N parts (N decimal, 0 to 255); a quoted part ends on its line and may hold any byte but
// the line end. An integer is an optional "-" and decimal digits, from -2147483648 to
// 2147483647. Each property, and each part of a font, may be given once, in any order; those
// not given keep their values. A nested block's class must be one that the enclosing class may
// hold (TClassInfo::Nested), and blocks nest at most kMaxNesting deep; sibling blocks have
// different names. A block names a component that its owner already holds, by name and of that
// class, or else one that is made for it, owned by the enclosing component.

// The deepest a description's blocks nest, the outermost one counted.
inline constexpr int kMaxNesting = 32;

// A component cannot be written: its name is not an identifier (a letter or "_", then letters,
// digits and "_"), so the header could not be read back; an enumeration holds a value that has
// no name; or it owns a component of a class that its own class may not hold.
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// Returns the description of AComponent, whose class is described by AClass, with the
// components it owns. Raises EWriteError as said above.
std::string WriteComponent(const TComponent& AComponent, const TClassInfo& AClass);

// Reads ADescription into AComponent: checks that the header names the class AClass, then sets
// the name from the header and every property the description gives, and reads each nested
// block into the component it names, made when needed. The whole text is checked before
// anything is set or made. Malformed input (missing or malformed header, another class, a class
// that may not be nested there, nesting too deep, a name given to two sibling blocks or held by
// a component of another class, unknown property or font part, a property or part given twice,
// wrong kind of value, an integer out of range, an unknown enumeration value, unterminated
// string, bad #N, missing end, text after it) raises EReadError with the message
// "line N: <what is wrong>", and AComponent is left as it was. An exception from a property's
// setter or from making a component is passed on after the properties already set have been
// given back their old values and the components made have been freed.
void ReadComponent(TComponent& AComponent, const TClassInfo& AClass, std::string_view ADescription);

// The same, with the class taken from the static type T (T::ClassInfo()).
template <class T>
std::string WriteComponent(const T& AComponent) {
  return WriteComponent(AComponent, T::ClassInfo());
}
template <class T>
void ReadComponent(T& AComponent, std::string_view ADescription) {
  ReadComponent(AComponent, T::ClassInfo(), ADescription);
}
