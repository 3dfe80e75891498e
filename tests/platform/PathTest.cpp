#include "platform/Path.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace std::string_view_literals;

// A pattern given to the directory search, as the path rules read it.
struct TPatternRow {
  std::string_view Pattern;
  std::size_t NameStart;  // where its name pattern starts
  bool IsName;            // whether the whole of it can be a name
};

// The rows every host shares: "/" separates, a NUL byte makes no name and no path.
constexpr TPatternRow kSharedRows[] = {
    {""sv, 0, true},      {"*.txt"sv, 0, true},  {"/"sv, 1, false},    {"/x"sv, 1, false},
    {"a/b*"sv, 2, false}, {"a//b/"sv, 5, false}, {"a\0b"sv, 0, false}, {"dir/a\0b"sv, 4, false},
};

#if defined(_WIN32)
// "\" and ":" separate too: "C:x" is x in the current directory of drive C:.
constexpr TPatternRow kHostRows[] = {
    {"a\\b"sv, 2, false},     {"C:"sv, 2, false},           {"C:*.txt"sv, 2, false},
    {"C:\\x\\*"sv, 5, false}, {"a.txt:stream"sv, 6, false}, {"a\\b/c:d"sv, 6, false},
};
#else
// Elsewhere "\" and ":" are characters of a name like any other.
constexpr TPatternRow kHostRows[] = {
    {"a\\b"sv, 0, true},
    {"C:"sv, 0, true},
    {"C:\\x\\*"sv, 0, true},
    {"a\\b/c:d"sv, 4, false},
};
#endif

TEST(Path, PatternsSplitAfterTheirLastSeparatorAndNamesHoldNone) {
  using TRows = std::span<const TPatternRow>;
  for (const TRows rows : {TRows(kSharedRows), TRows(kHostRows)}) {
    for (const TPatternRow& row : rows) {
      EXPECT_EQ(NamePatternStart(row.Pattern), row.NameStart) << row.Pattern;
      EXPECT_EQ(CanBeName(row.Pattern), row.IsName) << row.Pattern;
    }
  }
}

TEST(Path, APathHoldingANulByteNamesNoFile) {
  const std::pair<std::string_view, bool> rows[] = {
      {""sv, true},    {"/tmp/x"sv, true},      {"a\\b:c"sv, true},
      {"\0"sv, false}, {"/tmp/x\0/y"sv, false}, {"x\0"sv, false},
  };
  for (const auto& [path, canBe] : rows) EXPECT_EQ(CanBePath(path), canBe) << path;
}

TEST(Path, NamesAreJoinedWithTheHostsSeparator) {
#if defined(_WIN32)
  EXPECT_EQ(kPathDelim, '\\');
#else
  EXPECT_EQ(kPathDelim, '/');
#endif
  // The separator that joins is one that splits, so that a joined path splits where it was joined.
  EXPECT_EQ(NamePatternStart(std::string("dir") + kPathDelim + "*"), 4u);
}

TEST(Path, EitherSlashMayEndADirectoryOnEveryHost) {
  for (const char c : "/\\"sv) EXPECT_TRUE(MayEndDirectory(c)) << c;
  for (const char c : ":.a\0 "sv) EXPECT_FALSE(MayEndDirectory(c)) << int(c);
}

}  // namespace
