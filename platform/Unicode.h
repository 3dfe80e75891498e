#pragma once

#include <cstddef>
#include <string_view>

// Text in this project is bytes, read as UTF-8 where it is valid. Every byte that is not part of
// a valid UTF-8 sequence counts as one character of its own, U+DC00 plus the byte's value, so
// that any byte string has a well-defined reading and nothing is lost.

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
