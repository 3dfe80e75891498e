#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// AWord with every byte's high bit cleared and the ASCII capital letters among its eight bytes
// then lowered. All eight bytes at once: with its high bit cleared a byte is at most 0x7F, so
// adding 0x80 - 'A' (0x3F) to it stays below 0x100 and never carries into the next byte, and sets
// the byte's high bit exactly when the byte is 'A' or more; the same with 'Z' + 1. A capital is a
// byte whose high bit the first sum sets and the second does not, and the bit 0x20 (that bit
// shifted right twice) lowers it: a few word operations for what costs eight table reads.
constexpr std::uint64_t LowerAsciiWord(std::uint64_t AWord) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = kOnes * 0x80;
  const std::uint64_t low = AWord & ~kHighBits;
  const std::uint64_t atLeastA = low + kOnes * (0x80 - 'A');
  const std::uint64_t aboveZ = low + kOnes * (0x80 - 'Z' - 1);
  const std::uint64_t capital = atLeastA & ~aboveZ & kHighBits;
  return low | (capital >> 2);
}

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
