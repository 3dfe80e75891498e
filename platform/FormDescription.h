#pragma once

#include <string>
#include <string_view>

#include "platform/Component.h"
#include "platform/Exceptions.h"

// The text form of a component's published properties:
//
//   object Rummage1: TRummage
//     Sort = False
//     SearchDrive = '/srv/data'
//     FileName = '*.txt'
//     SearchSubDirs = True
//   end
//
// Written: the header "object Name: Class" ("object Class" for a component without a name);
// then the properties in declared order, indented by two spaces, as "Name = value": Booleans as
// True or False, always written; strings in single quotes with a quote doubled, every byte below
// 0x20 or not part of valid UTF-8 written outside the quotes as # and its decimal value
// ('a'#10'b', #10#13, 'it''s'); an empty string is left out. Every line ends in "\n", the last
// one is "end". #N always stands for the single byte N, so any bytes survive the round trip.
//
// Read: lines may end in "\n" or "\r\n"; blank lines, blanks (spaces, tabs, carriage returns)
// around the words and between the parts of a string value, and a leading UTF-8 byte order mark
// are ignored. Keywords, class and property names and True/False are matched exactly, case
// included. A string value is a sequence of quoted parts and #N parts (N decimal, 0 to 255); a
// quoted part ends on its line and may hold any byte but the line end. Each property may be given
// once, in any order; those not given keep their values.

// A component cannot be written: its name is not an identifier (a letter or "_", then letters,
// digits and "_"), so the header could not be read back.
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// Returns the description of AComponent, whose class is described by AClass. Raises
// EWriteError when the component's name is neither empty nor an identifier.
std::string WriteComponent(const TComponent& AComponent, const TClassInfo& AClass);

// Reads ADescription into AComponent: checks that the header names the class AClass, then sets
// the name from the header and every property the description gives. The whole text is checked
// before anything is set. Malformed input (missing or malformed header, another class, unknown
// property, a property given twice, wrong kind of value, unterminated string, bad #N, missing
// end, text after it) raises EReadError with the message "line N: <what is wrong>", and
// AComponent is left as it was. An exception from a property's setter is passed on after the
// properties already set have been given back their old values.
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
