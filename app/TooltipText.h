#pragma once

#include <functional>
#include <string>
#include <string_view>

// The most lines a tooltip of the list shows.
constexpr int kTooltipLines = 5;

// AText broken into lines of at most AWidth pixels, as AWidthOf measures each character (a code
// point), joined by "\n": at most AMaxLines lines (at least 1), a line break in AText starting a
// new one. When the text does not fit, the last line is cut so that "…" fits after it, and ends
// in "…". A line holds at least one character, however wide. Unpaired surrogates are characters
// of their own.
std::u16string WrapToWidth(std::u16string_view AText, int AWidth, int AMaxLines,
                           const std::function<int(char32_t)>& AWidthOf);
