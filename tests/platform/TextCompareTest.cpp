#include "platform/TextCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Unicode.h"

namespace {

int Sign(int AValue) { return (AValue > 0) - (AValue < 0); }

// The comparison as defined, one character at a time from the start.
int ReferenceCompare(std::string_view ALeft, std::string_view ARight) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < ALeft.size() && j < ARight.size()) {
    const char32_t left = SimpleLower(NextChar(ALeft, i));
    const char32_t right = SimpleLower(NextChar(ARight, j));
    if (left != right) return left < right ? -1 : 1;
  }
  if (i < ALeft.size()) return 1;
  if (j < ARight.size()) return -1;
  return Sign(ALeft.compare(ARight));
}

struct TCompareCase {
  std::string_view Left;
  std::string_view Right;
  int Expected;  // the sign of the comparison
};

const TCompareCase kCompareCases[] = {
    {"", "", 0},
    {"", "a", -1},
    {"readme", "readme", 0},
    // Case twins differ; their bytes put upper case first.
    {"README", "readme", -1},
    {"ReadMe", "readme", -1},
    {"README", "ReadMe", -1},
    // Case is ignored before the bytes are asked.
    {"B", "a", 1},
    {"Readme.txt", "readme", 1},
    {"_", "A", -1},
    {"[", "a", -1},
    // Prefixes, also past the first eight bytes.
    {"readme", "readme.txt", -1},
    {"/home/user/projects", "/home/user/projects/a", -1},
    {"/home/user/projects/alpha/README.md", "/home/user/projects/alpha/readme.md", -1},
    {"/home/user/projects/alpha/Readme.md", "/home/user/projects/alpha/readme.txt", -1},
    // Accents: "É" and "é" fold together, both after "f".
    {"É", "é", -1},
    {"é", "f", 1},
    {"É", "f", 1},
    {"e", "É", -1},
    {"éa", "Éb", -1},
    {"/srv/data/photos/été/a", "/srv/data/photos/Été/a", 1},
    {"/srv/data/photos/Été/a", "/srv/data/photos/été/b", -1},
    // Characters that fold to ASCII: KELVIN SIGN to "k", "İ" to "i".
    {"\xE2\x84\xAA", "k", 1},
    {"K", "\xE2\x84\xAA", -1},
    {"\xE2\x84\xAA", "l", -1},
    {"İ", "i", 1},
    {"İ", "j", -1},
    // "ẞ" folds to "ß"; "Σ" to "σ", which comes after the final "ς".
    {"ẞ", "ß", 1},
    {"Σ", "ς", 1},
    {"Σ", "σ", -1},
    // Bytes that are not UTF-8 count as U+DC00 + byte.
    {"\xFF", "é", 1},
    {"\xC3", "é", 1},
    {"a\xC3", "aé", 1},
    {"aé", "a\xC3", -1},
    {"\xC0\xAF", "/", 1},
    {"\xED\xA0\x80", "\xED\x9F\xBF", 1},
    {"\xEE\x80\x80", "\xFF", 1},
    {"\xF0\x9F\x98\x80", "\xFF", 1},
    {"\xF0\x9F\x98", "\xF0\x9F\x98\x80", -1},
    {"abc\x80\x80\x80\x80x", "abc\x80\x80\x80\x80y", -1},
    {"abc\x80\x80\x80\x80", "abc\x80\x80\x80\x80\x80", -1},
    {"\xE2\x84z", "\xE2\x84\xAA", 1},
    {std::string_view("a\0b", 3), std::string_view("a\0c", 3), -1},
};

TEST(TextCompare, TableOfCases) {
  for (const TCompareCase& c : kCompareCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.Left << "\" vs \"" << c.Right << '"');
    EXPECT_EQ(ReferenceCompare(c.Left, c.Right), c.Expected);
    EXPECT_EQ(Sign(CompareText(c.Left, c.Right)), c.Expected);
    EXPECT_EQ(Sign(CompareText(c.Right, c.Left)), -c.Expected);
  }
}

// Pieces that random texts are made of, between spaces: ASCII of both cases, accents, letters
// that fold (KELVIN SIGN among them), four bytes, sequences cut short, stray continuation bytes,
// a surrogate and an overlong form. Joining them also makes sequences valid or invalid across
// their edges.
const std::vector<std::string_view> kPieces = [] {
  constexpr std::string_view kAll =
      "a A b B k K i / . _ /home/user/projects/ README readme "
      "é É ß ẞ İ ς Σ σ \xE2\x84\xAA "
      "\xF0\x9F\x98\x80 \xC3 \xE2\x84 \xA9 \x80 \xFF \xED\xA0\x80 \xC0\xAF";
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start < kAll.size();) {
    const std::size_t end = std::min(kAll.find(' ', start), kAll.size());
    pieces.push_back(kAll.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}();

std::string RandomText(std::mt19937& ARandom) {
  std::string text;
  const int pieces = static_cast<int>(ARandom() % 12);
  for (int i = 0; i < pieces; ++i) text += kPieces[ARandom() % kPieces.size()];
  return text;
}

// A text like AText: the same, cut, with a piece inserted or replaced, or with one byte's
// letter case swapped, so that the two share a prefix of any length.
std::string Variant(const std::string& AText, std::mt19937& ARandom) {
  std::string text = AText;
  const std::size_t at = text.empty() ? 0 : ARandom() % (text.size() + 1);
  switch (ARandom() % 6) {
    case 0:
      break;
    case 1:
      text.resize(at);
      break;
    case 2:
      text.insert(at, kPieces[ARandom() % kPieces.size()]);
      break;
    case 3:
      text.replace(at, ARandom() % 4, kPieces[ARandom() % kPieces.size()]);
      break;
    case 4:
      if (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) text[at] ^= 0x20;
      break;
    default:
      text = RandomText(ARandom);
      break;
  }
  return text;
}

TEST(TextCompare, AgreesWithCharacterByCharacterDefinition) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 200000; ++round) {
    const std::string left = RandomText(random);
    const std::string right = Variant(left, random);
    const int expected = ReferenceCompare(left, right);
    ASSERT_EQ(Sign(CompareText(left, right)), expected)
        << '"' << left << "\" vs \"" << right << '"';
    ASSERT_EQ(Sign(CompareText(right, left)), -expected)
        << '"' << right << "\" vs \"" << left << '"';
  }
}

}  // namespace
