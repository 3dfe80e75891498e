// A directory with a million entries: every one is found.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/reliability/SearchResult.h"
#include "tests/support/DeepTree.h"
#include "tests/support/TempTree.h"

namespace {

constexpr int kFiles = 1000000;

TEST(LargeDirectory, AMillionEntriesAreAllFound) {
  TTempTree tree;
  tree.Dir("big");
  // The files, and a few subdirectories among them, each holding one file, so that the second
  // listing of the big directory matters too.
  const int fd = OpenDir(tree.Path("big"));
  TPaths expected;
  expected.reserve(kFiles + 3);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = std::string("f").append(std::to_string(i));
    MakeFileAt(fd, name);
    expected.push_back(tree.Path("big/" + name));
  }
  for (const char* sub : {"d1", "d2", "d3"}) {
    MakeDirAt(fd, sub);
    MakeFileAt(fd, std::string(sub) + "/x");
    expected.push_back(tree.Path("big/") + sub + "/x");
  }
  close(fd);
  std::sort(expected.begin(), expected.end());

  TPaths found = Search(tree.Root(), "*", true);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(DescribeDifference(found, expected), "");
  // A name pattern picks the same few out of the million.
  EXPECT_EQ(Search(tree.Path("big"), "f99999?", false).size(), 11u);  // f99999 and f999990..9
}

}  // namespace
