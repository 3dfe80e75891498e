#include "app/TooltipText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every character is 10 pixels wide but "W" (30) and the ellipsis (5).
int Width(char32_t AChar) {
  if (AChar == U'W') return 30;
  return AChar == U'\u2026' ? 5 : 10;
}

std::u16string Wrap(std::u16string_view AText, int AWidth, int AMaxLines = kTooltipLines) {
  return WrapToWidth(AText, AWidth, AMaxLines, Width);
}

TEST(TooltipTextTest, BreaksIntoLinesOfTheWidthAndCutsWithAnEllipsis) {
  const struct {
    std::u16string Text;
    int Width;
    int MaxLines;
    std::u16string Expected;
  } cases[] = {
      {u"", 100, 5, u""},
      {u"/short", 100, 5, u"/short"},
      {u"abcdefghij", 100, 5, u"abcdefghij"},  // exactly the width
      {u"abcdefghijk", 100, 5, u"abcdefghij\nk"},
      {u"abcdefghijklmnopqrstuvwxy", 100, 2, u"abcdefghij\nklmnopqrs\u2026"},  // 90 + 5 fits
      {u"abcdefghijklmnopqrst", 100, 2, u"abcdefghij\nklmnopqrst"},  // fits exactly: no cut
      {u"abcdefghijklmnopqrstu", 100, 2, u"abcdefghij\nklmnopqrs\u2026"},
      {u"aWWWWb", 60, 5, u"aW\nWW\nWb"},                 // widths differ
      {u"WWW", 20, 5, u"W\nW\nW"},                       // wider than a line
      {u"WWW", 20, 1, u"\u2026"},                        // nothing fits with "…"
      {u"one\ntwo\nthree", 100, 5, u"one\ntwo\nthree"},  // breaks kept
      {u"one\ntwo\nthree", 100, 2, u"one\ntwo\u2026"},
      {u"abc", 100, 0, u"abc"},  // at least one line
      // A surrogate pair stays whole; an unpaired surrogate is a character of its own.
      {u"abcdefghi\U0001F50D", 100, 5, u"abcdefghi\U0001F50D"},
      {u"abcdefghij\U0001F50Dx", 100, 1, u"abcdefghi\u2026"},
      {u"abcdefghi\xD800z", 100, 5, u"abcdefghi\xD800\nz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wrap(c.Text, c.Width, c.MaxLines), c.Expected)
        << std::string(c.Text.begin(), c.Text.end()) << " in " << c.Width;
  }
}

TEST(TooltipTextTest, AVeryLongPathTakesTheMostLinesEachWithinTheWidth) {
  const std::u16string path = u"/" + std::u16string(19999, u'x');
  const std::u16string wrapped = Wrap(path, 1000);
  std::size_t start = 0;
  int lines = 0;
  for (;;) {
    const std::size_t end = wrapped.find(u'\n', start);
    const std::u16string_view line =
        std::u16string_view(wrapped).substr(start, end == std::u16string::npos ? end : end - start);
    int width = 0;
    for (const char16_t unit : line) width += Width(unit);
    EXPECT_LE(width, 1000);
    ++lines;
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(lines, kTooltipLines);
  EXPECT_EQ(wrapped.back(), u'\u2026');
  // Four full lines and their breaks, then 99 characters and the "…".
  EXPECT_EQ(wrapped.size(), std::size_t(4 * 101 + 100));
}

}  // namespace
