/*
 * Decodes UTF-8 one character at a time and lowers single characters. Utf8SequenceLength does the
 * validation, and NextChar trusts its result, so the decoding shifts there need no checks of their
 * own.
 */
#include "platform/Unicode.h"

#include <utf8proc.h>

std::size_t Utf8SequenceLength(std::string_view AText, std::size_t APos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(AText.data()) + APos;
  const std::size_t left = AText.size() - APos;
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  auto cont = [&](std::size_t i) { return i < left && (bytes[i] & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // The second byte is read directly below, so a text ending after the lead byte must leave here
    // first.
    if (left < 2) return 0;
    const unsigned char b1 = bytes[1];
    if (lead == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (lead == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 2) return 0;
    const unsigned char b1 = bytes[1];
    if (lead == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (lead == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

char32_t NextChar(std::string_view AText, std::size_t& APos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(AText.data()) + APos;
  const std::size_t length = Utf8SequenceLength(AText, APos);
  switch (length) {
    case 1:
      APos += 1;
      return bytes[0];
    case 2:
      APos += 2;
      // For example C3 A9 gives 0x03 << 6 | 0x29 = U+00E9.
      return (char32_t{bytes[0] & 0x1Fu} << 6) | (bytes[1] & 0x3Fu);
    case 3:
      APos += 3;
      return (char32_t{bytes[0] & 0x0Fu} << 12) | (char32_t{bytes[1] & 0x3Fu} << 6) |
             (bytes[2] & 0x3Fu);
    case 4:
      APos += 4;
      return (char32_t{bytes[0] & 0x07u} << 18) | (char32_t{bytes[1] & 0x3Fu} << 12) |
             (char32_t{bytes[2] & 0x3Fu} << 6) | (bytes[3] & 0x3Fu);
    default:
      // Only one byte is consumed, so reading resumes at the very next: E2 82 41 yields U+DCE2,
      // U+DC82 and then "A".
      APos += 1;
      return 0xDC00u + bytes[0];
  }
}

char32_t SimpleLower(char32_t AChar) {
  if (AChar < 0x80) return LowerAscii(static_cast<unsigned char>(AChar));
  if (AChar >= 0xD800 && AChar <= 0xDFFF) return AChar;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(AChar)));
}
