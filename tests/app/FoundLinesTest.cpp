/*
 * Tests the store of found paths without a window. Lines come in blocks from a string list, are
 * kept as a copy and are read back as exact path or URI, while ShownPath makes the lowered text.
 */
#include "app/FoundLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FileUri.h"
#include "platform/Exceptions.h"
#include "platform/StringList.h"

namespace {

std::vector<std::string> PathsOf(const TFoundLines& ALines) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < ALines.Count(); ++i) paths.emplace_back(ALines.Path(i));
  return paths;
}

TEST(FoundLinesTest, AppendsInOrderOwnsItsCopyAndClears) {
  TStringList files;
  for (const char* path : {"/a/ONE", "/a/two", "/b/THREE"}) files.Add(path);
  TFoundLines lines;
  // A count of zero adds nothing, though the source holds three entries.
  lines.Append(files, 0);
  EXPECT_EQ(lines.Count(), 0);
  lines.Append(files, 2);
  EXPECT_EQ(PathsOf(lines), (std::vector<std::string>{"/a/ONE", "/a/two"}));
  // Emptying and refilling the source shows that the first two lines do not refer into it.
  files.Clear();
  files.Add("/c/FOUR");
  lines.Append(files, 1);
  EXPECT_EQ(PathsOf(lines), (std::vector<std::string>{"/a/ONE", "/a/two", "/c/FOUR"}));
  // The text once, and one offset a line.
  EXPECT_EQ(lines.MemoryBytes(), std::size_t(6 + 6 + 7 + 3 * sizeof(std::size_t)));
  lines.Clear();
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(lines.MemoryBytes(), std::size_t(0));
}

TEST(FoundLinesTest, AnErrorKeepsTheLinesAppendedBeforeIt) {
  TStringList files;
  for (int i = 0; i < 600; ++i) files.Add("/x/" + std::to_string(i));
  TFoundLines lines;
  lines.Append(files, 1);
  EXPECT_THROW(lines.Append(files, 700), EListError);  // 600 held, 700 asked for
  // The refused append still adds the 600 entries that exist, so with the earlier line there are
  // 601, the last being /x/599.
  ASSERT_EQ(lines.Count(), 601);
  EXPECT_EQ(lines.Path(0), "/x/0");
  EXPECT_EQ(lines.Path(1), "/x/0");
  EXPECT_EQ(lines.Path(600), "/x/599");
}

TEST(FoundLinesTest, ShowsAToZLoweredAndCopiesTheExactPathAsAUri) {
  EXPECT_EQ(ShownPath("/DATA/Rep-2024_v1.0 (Final)!~.TXT"), "/data/rep-2024_v1.0 (final)!~.txt");
  EXPECT_EQ(ShownPath("/\xC3\x84RGER/\xC3\x89glise/\xD0\x94\xD0\x9E\xD0\x9A.TXT"),
            "/\xC3\x84rger/\xC3\x89glise/\xD0\x94\xD0\x9E\xD0\x9A.txt");
  // FF is not valid UTF-8, yet it passes unchanged.
  EXPECT_EQ(ShownPath("/BAD\xFFNAME"), "/bad\xFFname");

  TStringList files;
  files.Add("rel");
  TFoundLines lines;
  lines.Append(files, 1);
  EXPECT_EQ(lines.Uri(0), FileUri("rel", WorkingDirectory()));
  EXPECT_FALSE(WorkingDirectory().empty());
}

}  // namespace
