/*
 * Breaks a text into lines by measured width, in one pass over its characters. WrapToWidth keeps
 * the width of the line being filled and where it starts in the result; once the allowed lines are
 * used up, it stops and trims that line to make room for the ellipsis.
 */
#include "app/TooltipText.h"

#include <cstddef>

namespace {

constexpr char16_t kEllipsis = u'\u2026';

bool IsHighSurrogate(char16_t AUnit) { return AUnit >= 0xD800 && AUnit <= 0xDBFF; }
bool IsLowSurrogate(char16_t AUnit) { return AUnit >= 0xDC00 && AUnit <= 0xDFFF; }

// The length in code units of the character that starts at AText[APos].
std::size_t CharLength(std::u16string_view AText, std::size_t APos) {
  return IsHighSurrogate(AText[APos]) && APos + 1 < AText.size() && IsLowSurrogate(AText[APos + 1])
             ? 2
             : 1;
}

char32_t CodePoint(std::u16string_view AChar) {
  if (AChar.size() == 2) {
    // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<char32_t>(AChar[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(AChar[1]) - 0xDC00);
  }
  return AChar[0];
}

}  // namespace

std::u16string WrapToWidth(std::u16string_view AText, int AWidth, int AMaxLines,
                           const std::function<int(char32_t)>& AWidthOf) {
  const int maxLines = AMaxLines < 1 ? 1 : AMaxLines;
  std::u16string result;
  std::size_t lineStart = 0;  // where the last line begins in result
  int lineWidth = 0;
  int lines = 1;
  bool cut = false;
  for (std::size_t i = 0; i < AText.size() && !cut;) {
    const std::size_t length = CharLength(AText, i);
    const std::u16string_view character = AText.substr(i, length);
    const bool hardBreak = character[0] == u'\n';
    const int width = hardBreak ? 0 : AWidthOf(CodePoint(character));
    // An empty line takes its first character even if too wide, so the loop always advances. With
    // 10-pixel characters and AWidth 25, "abcd" becomes "ab" and "cd".
    if (hardBreak || (lineWidth + width > AWidth && result.size() > lineStart)) {
      if (lines == maxLines) {
        cut = true;
        break;
      }
      result.push_back(u'\n');
      lineStart = result.size();
      lineWidth = 0;
      ++lines;
    }
    if (!hardBreak) {
      result.append(character);
      lineWidth += width;
    }
    i += length;
  }
  if (cut) {
    // Characters come off the end of the last line until the ellipsis fits after it.
    const int ellipsis = AWidthOf(kEllipsis);
    // With one line allowed, "ab" is 20 wide and a 10-pixel ellipsis makes 30 > 25, so "b" goes
    // and "a…" remains. Stopping at lineStart protects the earlier lines.
    while (result.size() > lineStart && lineWidth + ellipsis > AWidth) {
      std::size_t last = result.size() - 1;
      // A surrogate pair comes off whole, as it was measured.
      if (last > lineStart && IsLowSurrogate(result[last]) && IsHighSurrogate(result[last - 1])) {
        --last;
      }
      lineWidth -= AWidthOf(CodePoint(std::u16string_view(result).substr(last)));
      result.resize(last);
    }
    result.push_back(kEllipsis);
  }
  return result;
}
