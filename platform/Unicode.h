#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Text in this project is bytes, read as UTF-8 where it is valid. Every byte that is not part of
// a valid UTF-8 sequence counts as one character of its own, U+DC00 plus the byte's value, so
// that any byte string has a well-defined reading and nothing is lost.

// The bytes with the ASCII capital letters A to Z lowered to a to z, every other byte as it is.
inline constexpr std::array<unsigned char, 256> kLowerAscii = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
  }
  return table;
}();

// AByte with the ASCII capital letters A to Z lowered to a to z, every other byte as it is. A byte
// of A to Z never occurs inside a multi-byte UTF-8 sequence, so lowering the bytes of a text this
// way changes exactly those letters. Read from a table: in the loops that lower a name's bytes,
// a comparison and a conditional move made matching non-ASCII patterns against ASCII names 15 to
// 25 % slower.
constexpr unsigned char LowerAscii(unsigned char AByte) { return kLowerAscii[AByte]; }

// Returns the length (1 to 4) of the valid UTF-8 sequence that starts at AText[APos], or 0 when
// the byte there does not begin one (overlong forms, surrogates and values past U+10FFFF are
// invalid). APos must be inside AText.
std::size_t Utf8SequenceLength(std::string_view AText, std::size_t APos);

// Reads the character at AText[APos] and advances APos past it: a decoded code point, or
// U+DC00 + byte for a byte that is not part of valid UTF-8. APos must be inside AText.
char32_t NextChar(std::string_view AText, std::size_t& APos);

// The Unicode simple lower-case mapping of AChar; characters without one map to themselves,
// and so do the U+DC80..U+DCFF stand-ins for invalid bytes.
char32_t SimpleLower(char32_t AChar);
