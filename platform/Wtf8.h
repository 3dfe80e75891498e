#pragma once

#include <string>
#include <string_view>

// Conversion between UTF-16 text, as a Windows file system holds names, and the byte strings
// this project keeps. The bytes are WTF-8: UTF-8, except that a surrogate code unit without its
// partner is written in the three-byte form UTF-8 would give it. So every UTF-16 name, well
// formed or not, has exactly one byte form and comes back unchanged from it. TUnit is char16_t,
// or wchar_t where it is 16 bits wide.

// Appends the WTF-8 form of AText to AOut.
template <class TUnit>
void AppendWtf8(std::basic_string_view<TUnit> AText, std::string& AOut);

// Appends to AOut the UTF-16 text whose WTF-8 form is AText. Returns false, with AOut holding
// an unspecified part of the text, when AText is not WTF-8: it holds a byte that is not part of
// a valid sequence, or a lead surrogate directly followed by a trail one (a pair is written as a
// four-byte sequence). No UTF-16 text has such bytes as its form, so no file name does either.
template <class TUnit>
bool AppendUtf16(std::string_view AText, std::basic_string<TUnit>& AOut);
