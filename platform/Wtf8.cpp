/*
 * Converts names between UTF-16 units and WTF-8 bytes, in both directions. AppendWtf8 joins
 * surrogate pairs before encoding and lets a lone surrogate through as a three-byte form;
 * AppendUtf16 recognises that form itself, since the strict UTF-8 reader rejects it, and leaves
 * the other multi-byte sequences to that reader. Both append, keeping what the output already
 * holds.
 */
#include "platform/Wtf8.h"

#include <cstdint>
#include <cwchar>

#include "platform/Unicode.h"

namespace {

bool IsLeadSurrogate(char32_t AUnit) { return AUnit >= 0xD800 && AUnit <= 0xDBFF; }
bool IsTrailSurrogate(char32_t AUnit) { return AUnit >= 0xDC00 && AUnit <= 0xDFFF; }

// Surrogates are not filtered out: a lone one falls in the three-byte branch, which is how it gets
// its WTF-8 form.
void AppendCodePoint(char32_t ACode, std::string& AOut) {
  if (ACode < 0x80) {
    AOut.push_back(static_cast<char>(ACode));
  } else if (ACode < 0x800) {
    AOut.push_back(static_cast<char>(0xC0 | (ACode >> 6)));
    AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
  } else if (ACode < 0x10000) {
    AOut.push_back(static_cast<char>(0xE0 | (ACode >> 12)));
    AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
    AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
  } else {
    AOut.push_back(static_cast<char>(0xF0 | (ACode >> 18)));
    AOut.push_back(static_cast<char>(0x80 | ((ACode >> 12) & 0x3F)));
    AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
    AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
  }
}

// The surrogate written as a three-byte sequence at AText[APos], or 0 when there is none.
char32_t SurrogateAt(std::string_view AText, std::size_t APos) {
  if (AText.size() - APos < 3) return 0;
  const auto b0 = static_cast<unsigned char>(AText[APos]);
  const auto b1 = static_cast<unsigned char>(AText[APos + 1]);
  const auto b2 = static_cast<unsigned char>(AText[APos + 2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  // ED A0 80 gives 0xD000 | 0x20 << 6 = 0xD800, and ED BF BF gives 0xDFFF. The result is never
  // below 0xD800, so 0 is free to mean none.
  return 0xD000 | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
}

}  // namespace

template <class TUnit>
void AppendWtf8(std::basic_string_view<TUnit> AText, std::string& AOut) {
  AOut.reserve(AOut.size() + AText.size());
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char32_t unit = static_cast<uint16_t>(AText[i]);
    if (unit < 0x80) {
      AOut.push_back(static_cast<char>(unit));
    } else if (IsLeadSurrogate(unit) && i + 1 < AText.size() &&
               IsTrailSurrogate(static_cast<uint16_t>(AText[i + 1]))) {
      const char32_t trail = static_cast<uint16_t>(AText[++i]);
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      AppendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00), AOut);
    } else {
      AppendCodePoint(unit, AOut);
    }
  }
}

template <class TUnit>
bool AppendUtf16(std::string_view AText, std::basic_string<TUnit>& AOut) {
  // Enough for the whole text: a sequence of one to three bytes becomes one unit, one of four
  // bytes two.
  AOut.reserve(AOut.size() + AText.size());
  bool afterLead = false;  // the unit appended last is a lead surrogate
  for (std::size_t pos = 0; pos < AText.size();) {
    if (static_cast<unsigned char>(AText[pos]) < 0x80) {
      AOut.push_back(static_cast<TUnit>(AText[pos++]));
      afterLead = false;
      continue;
    }
    // Has to come before the length test below, which returns 0 for a surrogate and would refuse
    // the text.
    if (const char32_t surrogate = SurrogateAt(AText, pos); surrogate != 0) {
      // Accepting this would give the pair a second byte form besides its four-byte one. A trail
      // followed by a lead is no pair and passes.
      if (afterLead && IsTrailSurrogate(surrogate)) return false;
      AOut.push_back(static_cast<TUnit>(surrogate));
      afterLead = IsLeadSurrogate(surrogate);
      pos += 3;
      continue;
    }
    if (Utf8SequenceLength(AText, pos) == 0) return false;
    const char32_t code = NextChar(AText, pos);
    if (code >= 0x10000) {
      AOut.push_back(static_cast<TUnit>(0xD800 + ((code - 0x10000) >> 10)));
      AOut.push_back(static_cast<TUnit>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      AOut.push_back(static_cast<TUnit>(code));
    }
    afterLead = false;
  }
  return true;
}

// The template bodies are in this source file, so other sources can link only to the
// instantiations listed here.
template void AppendWtf8<char16_t>(std::u16string_view, std::string&);
template bool AppendUtf16<char16_t>(std::string_view, std::u16string&);
#if WCHAR_MAX == 0xFFFF
template void AppendWtf8<wchar_t>(std::wstring_view, std::string&);
template bool AppendUtf16<wchar_t>(std::string_view, std::wstring&);
#endif
