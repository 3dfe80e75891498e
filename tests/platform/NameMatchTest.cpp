#include "platform/NameMatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NamePatternCache.h"
#include "platform/Unicode.h"

namespace {

struct TCase {
  const char* Pattern;
  const char* Name;
  bool Expected;
};

// Every rule of the matcher, one row each way where it matters.
const TCase kCases[] = {
    // "*.*" matches every name, dotted or not.
    {"*.*", "readme", true},
    {"*.*", "readme.md", true},
    {"*.*", "a.b.c", true},
    {"*.*", ".profile", true},
    {"*.*", ".", true},
    {"*.*", "..", true},
    // "readme.*" matches "readme" and "readme.md".
    {"readme.*", "readme", true},
    {"readme.*", "readme.md", true},
    {"readme.*", "readme.", true},
    {"readme.*", "readme.md.bak", true},
    {"readme.*", "readmes", false},
    {"readme.*", "xreadme", false},
    // "*." matches names without a dot, and plainly those ending in ".".
    {"*.", "readme", true},
    {"*.", "readme.", true},
    {"*.", "readme.md", false},
    {"*.", ".profile", false},
    {"a.", "a", true},
    {"a.", "a.", true},
    {"a.", "ab", false},
    // ".*" matches the names that begin with ".".
    {".*", ".profile", true},
    {".*", ".", true},
    {".*", "..", true},
    {".*", "profile", false},
    {".*", "a.b", false},
    {".", ".", true},
    {".", "..", false},
    {".", "a", false},
    {"..", "..", true},
    {"..", ".", false},
    // A run of "?" that ends at a "." or at the end of the pattern may match fewer characters.
    {"FILE?.TXT", "file.txt", true},
    {"FILE?.TXT", "FILE1.TXT", true},
    {"FILE?.TXT", "FILE12.TXT", false},
    {"FILE?.TXT", "FILE..TXT", true},
    {"a??", "a", true},
    {"a??", "ab", true},
    {"a??", "abc", true},
    {"a??", "abcd", false},
    {"a??", "b", false},
    {"a??", "a.b", true},
    {"ab??.txt", "ab.txt", true},
    {"ab??.txt", "abcd.txt", true},
    {"ab??.txt", "abcde.txt", false},
    {"?.?", ".", true},
    {"?.?", "a.b", true},
    {"?.?", "ab.c", false},
    {"readme?.*", "readme", true},
    {"readme?.*", "readme1", true},
    {"readme?.*", "readme1.md", true},
    {"readme?.*", "readme12", false},
    // Any other "?" matches exactly one character, a "." too.
    {"?a", "a", false},
    {"?a", "ba", true},
    {"?a", ".a", true},
    {"a?b", "ab", false},
    {"a?b", "a.b", true},
    {"a?*b", "ab", false},
    {"a*?b", "ab", false},
    {"a*?*b", "ab", false},
    {"a?*b", "axb", true},
    {"a??b.txt", "ab.txt", false},
    {"a??b.txt", "axyb.txt", true},
    // Inside a run of "?" and "*" that reaches a "." or the end, a "?" may match no character.
    {"x?*", "x", true},
    {"x?*?", "x", true},
    {"a?*.txt", "a.txt", true},
    {"x??y", "xy", false},
    {"readme.?", "readme.", true},
    {"x?*", "x.y", true},
    {"x?*", "y", false},
    {"a?*?.b", "a.b", true},
    {"a?*?.b", "abcd.b", true},
    {"?*.txt", ".txt", true},
    {"?*", "", true},
    {"?*", "a", true},
    {"*?", "", true},
    {"é?*", "É", true},
    {"x?*", "X\xff", true},
    // A pattern whose last "." is followed by "?" and "*" only, one "?" at least, also matches
    // the names without a dot that the part before that "." matches.
    {"readme.?", "README", true},
    {"readme.?", "readme.x", true},
    {"readme.?", "readme.xy", false},
    {"readme.?", "readmes", false},
    {"*.???", "Makefile", true},
    {"*.?", "abc", true},
    {"*.?", "a.bc", false},
    {"?.??", "a", true},
    {"??.?", "a", true},
    {"a?b.?", "ab", false},
    {"a?b.?", "axb", true},
    {"a.b.?", "a.b", false},
    {"a.?.?", "a", false},  // the part before the last "." is matched plainly: "a.?" needs a "."
    {"*.txt", "readme", false},
    {"x.??*", "x", true},
    {"x.*?", "x", true},
    {"x.?y", "x", false},
    {"x.y?", "x", false},
    {"a*.?", "abc", true},
    {"a*.?", "bc", false},
    {"ab?.??", "ab", true},
    {"ab?.??", "abc", true},
    {"ab?.??", "abcd", false},
    {".??", "a", false},
    {".?*", "a", false},
    {"*.?", ".profile", false},
    {"*.?", "a/b", false},
    {"README.?", "readme", true},
    {"É.?", "é", true},
    {"\u212A.?", "k", true},
    {"Σ.?", "ς", false},
    {"?.?", "é", true},
    {"?.?", "éé", false},
    {"??.?", "éé", true},
    {"?.?", "\xff", true},
    {"?.?", "\xc3(", false},  // an invalid byte and "(" are two characters
    // The rows of "NAME.*" and "NAME." beside them, as before.
    {"a.b.*", "a.b", true},
    {"*.", "a.b", false},
    {"*.*", "a", true},
    // "*" matches any run, none and dots included.
    {"*", "", true},
    {"*", "anything.at.all", true},
    {"a*z", "az", true},
    {"a*z", "a.b.z", true},
    {"a*z", "a.b.y", false},
    {"*.txt", ".txt", true},
    {"*.txt", "notes.TXT", true},
    {"*.txt", "notes.txt.bak", false},
    {"*ab*ab*", "abab", true},
    {"*ab*ab*", "aabba", false},
    {"*a*a*a*b", "aaaaaaaaaaaaaaaa", false},
    {"a*b*c", "abc", true},
    {"a*b*c", "acb", false},
    // No wildcards: the whole name, ignoring case.
    {"README", "readme", true},
    {"readme", "ReadMe", true},
    {"readme", "readme2", false},
    // Letters by their simple lower-case mappings, accents and other scripts too.
    {"É*", "été.txt", true},
    {"É*", "Été", true},
    {"É*", "ete", false},
    {"ÄÖÜ", "äöü", true},
    {"Σ", "σ", true},
    {"Σ", "ς", false},
    {"ß", "SS", false},
    {"ẞ", "ß", true},
    {"\u212A", "k", true},  // the Kelvin sign lower-cases to an ASCII "k"
    {"k*", "\u212Aelvin", true},
    {"İ", "i", true},
    {"é", "e\u0301", false},  // no normalisation: a precomposed letter is not a decomposed one
    // Bytes that are not valid UTF-8 are characters of their own.
    {"\xff", "\xff", true},
    {"\xff", "\xfe", false},
    {"?", "\xff", true},
    {"?x", "\xffx", true},
    {"a?", "a\xc3(", false},
    {"a??", "a\xc3(", true},
    {"a?", "a\xc3\xa9", true},
    {"\xe9", "é", false},
    {"\xc9", "\xe9", false},
    {"*\xff", "name\xff", true},
    // Runs around one star, against names long and short, their ends ASCII or not.
    {"*.txt", "abcd.txt", true},
    {"*.txt", "abcd.txT", true},
    {"*.txt", "abcd.tx", false},
    {"*.txt", "\xffnotes.txt", true},
    {"*.txt", "notes.txt\xff", false},
    {"*.txt", "notes.txt.", false},
    {"*.txt", "a/notes.txt", false},
    {"*.txt", "a/b.txt", false},
    {"*K", "kelvin\u212A", true},
    {"*k", "a\u212A", true},
    {"kelvin*", "\u212Aelvin.txt", true},
    {"readme*", "README.md", true},
    {"readme*", "readm", false},
    {"readme*", "readmx.md", false},
    {"ab*ba", "aba", false},
    {"ab*ba", "abba", true},
    {"AB*BA", "abXYZba", true},
    {"AB*BA", "abXYZbb", false},
    {"*.longsuffix", "file.LONGSUFFIX", true},
    {"*.longsuffix", "file.longsuffiy", false},
    {"thelongheadrun*", "TheLongHeadRun.txt", true},
    {"*@[", "abcdefg@[", true},
    {"*@[", "abcdefg`{", false},
    {"*`{", "abcdefg@[", false},
    {"x.txt", "X.TXT", true},
    {"x.txt", "x.txt2", false},
    {"x.t", "\u212A.t", false},
    // The empty pattern matches nothing.
    {"", "", false},
    {"", "a", false},
    // A name never holds "/".
    {"a/b", "a/b", false},
    {"*", "a/b", false},
    {"*/*", "a/b", false},
};

TEST(NameMatch, Table) {
  for (const TCase& c : kCases) {
    EXPECT_EQ(TNamePattern(c.Pattern).Matches(c.Name), c.Expected)
        << "pattern \"" << c.Pattern << "\", name \"" << c.Name << "\"";
    EXPECT_EQ(MatchesName(c.Pattern, c.Name), c.Expected) << c.Pattern << " / " << c.Name;
  }
}

// A string holding a separator of the host or a NUL byte is no name: as a pattern it matches
// nothing, as a name it matches no pattern, "*" included.
TEST(NameMatch, StringsThatCannotBeNamesNeitherMatchNorAreMatched) {
  using namespace std::string_view_literals;
  const std::string_view noNames[] = {
    "a/b"sv,
    "a\0b"sv,
    "\0"sv,
    "a.txt\0"sv,
#if defined(_WIN32)
    "a\\b"sv,
    "C:a"sv,
    "a.txt:stream"sv,
#endif
  };
  for (const std::string_view noName : noNames) {
    const std::string shown(noName.data(), noName.size());
    for (const std::string_view other : {"*"sv, "*.*"sv, "a*"sv, "*b"sv, "a?b"sv, "a??b"sv}) {
      EXPECT_FALSE(MatchesName(noName, other)) << "pattern " << shown << " / " << other;
      EXPECT_FALSE(MatchesName(other, noName)) << other << " / name " << shown;
    }
    EXPECT_FALSE(MatchesName(noName, noName)) << shown;
    EXPECT_FALSE(TNamePattern("*").Matches(noName)) << shown;
  }
#if !defined(_WIN32)
  // Elsewhere "\" and ":" are characters of a name like any other.
  EXPECT_TRUE(MatchesName("a?b", "a\\b"));
  EXPECT_TRUE(MatchesName("C:*", "c:a"));
#endif
}

TEST(NameMatch, MatchesEverything) {
  struct TRow {
    const char* Pattern;
    bool Everything;
  };
  const TRow rows[] = {
      {"*", true},   {"*.*", true},   {"**", true},     {"**.*", true},   {"*?", true},
      {"?*", true},  {"*.**", false}, {"*.*.*", false}, {"*.", false},    {"", false},
      {"a*", false}, {".*", false},   {"*/*", false},   {"*.txt", false}, {"*.?", false},
  };
  const char* names[] = {"", "a", ".", "..", ".hidden", "a.b", "a.b.c", "x."};
  for (const TRow& row : rows) {
    const TNamePattern pattern(row.Pattern);
    EXPECT_EQ(pattern.MatchesEverything(), row.Everything) << row.Pattern;
    if (row.Everything) {
      for (const char* name : names) EXPECT_TRUE(pattern.Matches(name)) << row.Pattern << name;
    }
  }
}

TEST(NameMatch, CompiledPatternServesManyNames) {
  // The scratch buffers grow and shrink between names of different lengths and kinds.
  const TNamePattern pattern("É?*.t?t");
  EXPECT_TRUE(pattern.Matches("étude-longue-et-détaillée.txt"));
  EXPECT_TRUE(pattern.Matches("éa.tXt"));
  EXPECT_TRUE(pattern.Matches("é.txt"));
  EXPECT_TRUE(pattern.Matches("Éb.tat"));
  EXPECT_FALSE(pattern.Matches("ea.txt"));
  EXPECT_FALSE(pattern.Matches("éclair\xff.text"));
  EXPECT_TRUE(pattern.Matches("éclair\xff.tyt"));
}

TEST(NameMatch, HugePatternsStayPolynomial) {
  const std::string longName(2000, 'a');
  std::string manyStars;
  for (int i = 0; i < 50000; ++i) manyStars += "*a";
  EXPECT_FALSE(TNamePattern(manyStars).Matches(longName));  // needs 50,000 "a"
  EXPECT_TRUE(TNamePattern(manyStars).Matches(std::string(50000, 'a')));
  EXPECT_FALSE(TNamePattern(manyStars + "b").Matches(std::string(60000, 'a')));

  std::string starsAndA;
  for (int i = 0; i < 500; ++i) starsAndA += "*a";
  EXPECT_FALSE(TNamePattern(starsAndA + "*b").Matches(longName));
  EXPECT_TRUE(TNamePattern(starsAndA + "*").Matches(longName));

  EXPECT_TRUE(TNamePattern(std::string(100000, '*')).Matches(longName));
  EXPECT_TRUE(TNamePattern(std::string(100000, '?')).Matches(longName));
  EXPECT_FALSE(TNamePattern(std::string(100000, '?') + "b").Matches(longName));
  EXPECT_TRUE(TNamePattern(std::string(100000, '?') + ".?").Matches(longName));
  std::string questionStars;
  for (int i = 0; i < 50000; ++i) questionStars += "?*";
  EXPECT_TRUE(TNamePattern(questionStars).Matches(longName));
  EXPECT_FALSE(TNamePattern(questionStars + "b").Matches(longName));  // 50,000 characters and "b"
  EXPECT_FALSE(TNamePattern(std::string(100000, 'a')).Matches(longName));
  EXPECT_TRUE(TNamePattern(std::string(100000, 'A')).Matches(std::string(100000, 'a')));

  // Optional runs between fixed ones, over a long name.
  std::string optionalRuns;
  for (int i = 0; i < 400; ++i) optionalRuns += "a??.";
  std::string dotted;
  for (int i = 0; i < 400; ++i) dotted += (i % 2 == 0) ? "a." : "aaa.";
  EXPECT_TRUE(TNamePattern(optionalRuns).Matches(dotted));
  EXPECT_FALSE(TNamePattern(optionalRuns).Matches(dotted + "a"));
  EXPECT_TRUE(TNamePattern("*" + optionalRuns + "*").Matches(longName + dotted + longName));
}

TEST(NameMatch, CacheKeepsTheLastTwoPatterns) {
  TNamePatternCache cache;
  const auto txt = cache.Get("*.txt");
  const auto all = cache.Get("*.*");
  EXPECT_EQ(cache.Get("*.txt"), txt);
  EXPECT_EQ(cache.Get("*.*"), all);
  const auto md = cache.Get("*.md");
  EXPECT_NE(cache.Get("*.txt"), txt);  // pushed out by "*.md", compiled again
  EXPECT_TRUE(txt->Matches("a.txt"));  // a held pattern stays valid
  EXPECT_TRUE(md->Matches("a.md"));
  EXPECT_FALSE(md->Matches("a.txt"));
}

// The rules written out plainly, character by character, with recursion: slow and obviously
// right, to check the compiled matcher against.
class TReferenceMatcher {
 public:
  static bool Matches(std::string_view APattern, std::string_view AName) {
    if (APattern.empty() || AName.find('/') != std::string_view::npos) return false;
    const std::vector<char32_t> p = Read(APattern, false);
    const std::vector<char32_t> n = Read(AName, true);
    const std::size_t size = p.size();
    if (Plain(p, size, 0, n, 0)) return true;
    if (size >= 2 && p[size - 2] == '.' && p[size - 1] == '*' && Plain(p, size - 2, 0, n, 0)) {
      return true;
    }
    bool nameHasDot = false;
    for (const char32_t c : n) nameHasDot = nameHasDot || c == '.';
    if (nameHasDot) return false;
    if (p[size - 1] == '.' && Plain(p, size - 1, 0, n, 0)) return true;
    // The last "." followed by "?" and "*" only, one "?" at least: the part before it. A "."
    // byte is always a character of its own, so the pattern's bytes tell.
    const std::size_t dot = APattern.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view after = APattern.substr(dot + 1);
    const std::vector<char32_t> before = Read(APattern.substr(0, dot), false);
    return after.find('?') != std::string_view::npos &&
           after.find_first_not_of("?*") == std::string_view::npos &&
           Plain(before, before.size(), 0, n, 0);
  }

 private:
  static std::vector<char32_t> Read(std::string_view AText, bool ALower) {
    std::vector<char32_t> result;
    for (std::size_t pos = 0; pos < AText.size();) {
      const char32_t c = NextChar(AText, pos);
      result.push_back(ALower ? SimpleLower(c) : c);
    }
    return result;
  }

  // plain(P[AAt, AEnd), N[ANameAt, end)).
  static bool Plain(const std::vector<char32_t>& P, std::size_t AEnd, std::size_t AAt,
                    const std::vector<char32_t>& N, std::size_t ANameAt) {
    if (AAt == AEnd) return ANameAt == N.size();
    const char32_t c = P[AAt];
    if (c == '*') {
      for (std::size_t k = ANameAt; k <= N.size(); ++k) {
        if (Plain(P, AEnd, AAt + 1, N, k)) return true;
      }
      return false;
    }
    if (c == '?') {
      // One character, or none inside a run of "?" and "*" that reaches a "." or the end.
      std::size_t runEnd = AAt;
      while (runEnd < AEnd && (P[runEnd] == '?' || P[runEnd] == '*')) ++runEnd;
      const bool mayBeNone = runEnd == AEnd || P[runEnd] == '.';
      return (mayBeNone && Plain(P, AEnd, AAt + 1, N, ANameAt)) ||
             (ANameAt < N.size() && Plain(P, AEnd, AAt + 1, N, ANameAt + 1));
    }
    return ANameAt < N.size() && SimpleLower(c) == N[ANameAt] &&
           Plain(P, AEnd, AAt + 1, N, ANameAt + 1);
  }
};

TEST(NameMatch, AgreesWithThePlainReference) {
  // Pieces that exercise every rule: wildcards, dots, case, accents, invalid bytes.
  const std::vector<std::string> patternPieces = {"*", "?", ".",    "a",    "A", "b",
                                                  "é", "É", "\xff", "\xc3", "?", "."};
  const std::vector<std::string> namePieces = {"a", "A", "b", ".", "é", "É", "\xff", "\xc3", "x"};
  std::uint32_t state = 12345;  // a fixed linear congruential sequence: the same cases every run
  auto next = [&](std::uint32_t ABound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % ABound;
  };
  int disagreements = 0;
  for (int round = 0; round < 60000 && disagreements < 10; ++round) {
    std::string pattern;
    const std::uint32_t patternLength = next(8);
    for (std::uint32_t i = 0; i < patternLength; ++i) {
      pattern += patternPieces[next(static_cast<std::uint32_t>(patternPieces.size()))];
    }
    const TNamePattern compiled(pattern);
    for (int k = 0; k < 4; ++k) {
      std::string name;
      const std::uint32_t nameLength = next(9);
      for (std::uint32_t i = 0; i < nameLength; ++i) {
        name += namePieces[next(static_cast<std::uint32_t>(namePieces.size()))];
      }
      const bool expected = TReferenceMatcher::Matches(pattern, name);
      if (compiled.Matches(name) != expected) {
        ++disagreements;
        ADD_FAILURE() << "pattern \"" << pattern << "\", name \"" << name << "\": reference says "
                      << expected;
      }
    }
  }
}

}  // namespace
