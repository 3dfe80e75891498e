// The walk on trees of the shapes that break a naive one: deeper than the machine stack and
// the open-file limit allow for one frame and one open directory per level, with paths longer
// than the system's path limit, and with symbolic links that loop.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/TextCompare.h"
#include "search/Rummage.h"
#include "tests/reliability/Isolated.h"
#include "tests/reliability/SearchResult.h"
#include "tests/support/DeepTree.h"
#include "tests/support/FakeSysCalls.h"
#include "tests/support/TempTree.h"

namespace {

constexpr std::size_t kDepth = 50000;       // levels of the deep tree
constexpr std::size_t kBranchEvery = 1000;  // levels between two side branches
constexpr rlim_t kOpenFiles = 64;           // the open-file limit of the deep walk
constexpr std::size_t kSmallStack = 256 * 1024;

// Adds side branches (directories s0, s1... each holding a file "g") to the directory AFd,
// which holds the next level "d", until the system lists one of them before "d" and one after
// it; returns the listing. File systems order their listings by a hash of the names, or by
// creation, newest first or last: every other branch is therefore the freshly made, still empty
// "d" renamed, with "d" made again after it.
std::vector<TListedEntry> AddSideBranches(int AFd) {
  std::vector<TListedEntry> entries;
  for (int k = 0; k < 16; ++k) {
    const std::string side = std::string("s").append(std::to_string(k));
    if (k % 2 == 0) {
      MakeDirAt(AFd, side);
    } else {
      if (renameat(AFd, "d", AFd, side.c_str()) != 0) throw std::runtime_error("rename failed");
      MakeDirAt(AFd, "d");
    }
    MakeFileAt(AFd, side + "/g");
    entries = ListAt(AFd);
    const auto deeper = std::find_if(entries.begin(), entries.end(),
                                     [](const TListedEntry& AEntry) { return AEntry.Name == "d"; });
    const auto isSide = [](const TListedEntry& AEntry) { return AEntry.Name[0] == 's'; };
    if (std::any_of(entries.begin(), deeper, isSide) &&
        std::any_of(deeper, entries.end(), isSide)) {
      break;
    }
  }
  return entries;
}

// The paths the walk gives for "*" on a deep tree, in its order.
struct TDeepTree {
  TPaths Expected;     // every file
  std::size_t Up = 0;  // how many of them the walk finds on its way back up
};

// Builds below ARoot a chain of kDepth directories "d"; every kBranchEvery levels, a file "f"
// and side branches (see AddSideBranches); at the bottom, side branches and the files "f" and
// "bottom". Works out the walk's order from each branching directory's listing: its files, then
// its subdirectories in listing order, so that the side branches listed before "d" are searched
// on the way down and those listed after it on the way back up, deepest first.
TDeepTree BuildDeepTree(const std::string& ARoot) {
  TPaths down;             // in the order found on the way down
  std::vector<TPaths> up;  // for each branching level, shallowest first: the side files found
                           // there on the way back up, in their order
  std::string path = ARoot;
  BuildChain(
      ARoot, kDepth, [](std::size_t) { return std::string("d"); },
      [&](int AFd, std::size_t ALevel) {
        path += "/d";
        if (ALevel % kBranchEvery != 0) return;
        MakeFileAt(AFd, "f");
        std::vector<TListedEntry> entries;
        if (ALevel == kDepth) {
          MakeDirAt(AFd, "s0");
          MakeFileAt(AFd, "s0/g");
          MakeFileAt(AFd, "bottom");
          entries = ListAt(AFd);
        } else {
          entries = AddSideBranches(AFd);
        }
        for (const auto& entry : entries) {
          if (!entry.IsDir) down.push_back(path + "/" + entry.Name);
        }
        up.emplace_back();
        bool deeperSeen = false;
        for (const auto& entry : entries) {
          if (entry.Name == "d") deeperSeen = true;
          if (entry.IsDir && entry.Name != "d") {
            (deeperSeen ? up.back() : down).push_back(path + "/" + entry.Name + "/g");
          }
        }
      });
  TDeepTree result{std::move(down), 0};
  for (std::size_t i = up.size(); i-- > 0;) {
    result.Expected.insert(result.Expected.end(), up[i].begin(), up[i].end());
    result.Up += up[i].size();
  }
  return result;
}

TEST(TreeShape, FiftyThousandLevelsWithSixtyFourOpenFilesAndASmallStack) {
  TTempTree tree;
  const TDeepTree deep = BuildDeepTree(tree.Root());
  // The walk goes all the way down, and comes back up to resume listings it left.
  ASSERT_GT(deep.Expected.size(), 3 * kDepth / kBranchEvery);
  ASSERT_GE(deep.Up, kDepth / kBranchEvery - 1);

  // In a child process, so that the lowered limit stays there; on a thread whose stack a walk
  // that recursed once per level would overflow many times over (the usual main-thread stack
  // of 8 MiB is 32 times as large).
  const TChildResult child = RunInChild([&] {
    SetLimit(RLIMIT_NOFILE, kOpenFiles);
    const int descriptors = OpenDescriptorCount();
    TPaths found;
    RunOnSmallStack(kSmallStack, [&] { found = Search(tree.Root(), "*", true); });
    if (OpenDescriptorCount() != descriptors) throw std::runtime_error("descriptors left open");
    return JoinPaths(found);
  });
  ASSERT_EQ(child.Status, 0) << child.Output;
  EXPECT_EQ(DescribeDifference(SplitPaths(child.Output), deep.Expected), "");
}

TEST(TreeShape, OneFreeDescriptorIsEnoughToFindEverythingAndNoneNamesTheStart) {
  TTempTree tree;
  for (const char* file :
       {"a", "d1/b", "d1/d11/c", "d1/d11/d111/d", "d1/d12/e", "d2/f", "d2/d21/g"}) {
    tree.File(file);
  }
  const TPaths all = Search(tree.Root(), "*", true);
  ASSERT_EQ(all.size(), 7u);
  for (const int free : {1, 0}) {
    SCOPED_TRACE(std::to_string(free) + " descriptors free");
    const TChildResult child = RunInChild([&] {
      SetLimit(RLIMIT_NOFILE, LimitLeavingFree(free));
      return JoinWhole(SearchWhole(tree.Root()));
    });
    ASSERT_EQ(child.Status, 0) << child.Output;
    TPaths expected = free == 1 ? all : TPaths{};
    expected.emplace_back();
    if (free == 0) expected.push_back(tree.Root() + " EMFILE");
    EXPECT_EQ(DescribeDifference(SplitPaths(child.Output), expected), "");
  }
}

TEST(TreeShape, PathsLongerThanTheSystemLimitAreWalkedAndStoredWhole) {
  constexpr std::size_t kLevels = 60;
  TTempTree tree;
  // Level L is named by 250 copies of a letter and L in five digits: 255 bytes, each distinct.
  auto nameOf = [](std::size_t ALevel) {
    std::string number = std::to_string(ALevel);
    return std::string(250, static_cast<char>('a' + ALevel % 26)) +
           std::string(5 - number.size(), '0') + number;
  };
  const std::string longFile(255, 'F');
  std::string longest;
  TPaths expected;
  std::string path = tree.Root();
  BuildChain(tree.Root(), kLevels, nameOf, [&](int AFd, std::size_t ALevel) {
    path.append("/").append(nameOf(ALevel));
    MakeFileAt(AFd, "f");
    if (ALevel == kLevels) {
      MakeFileAt(AFd, longFile);
      longest = path + "/" + longFile;
    }
    for (const auto& entry : ListAt(AFd)) {
      if (!entry.IsDir) expected.push_back(path + "/" + entry.Name);
    }
  });
  ASSERT_GT(longest.size(), std::size_t{15000});
  ASSERT_GT(longest.size(), std::size_t{PATH_MAX});

  {
    // No system call of the search is given a path longer than the system takes.
    TFakeSysCalls calls;
    EXPECT_EQ(DescribeDifference(Search(tree.Root(), "*", true, false, &calls), expected), "");
    EXPECT_GT(calls.Counts().LongestPath, 0u);
    EXPECT_LT(calls.Counts().LongestPath, std::size_t{PATH_MAX});
  }
  // Sorted mode stores the same paths, whole.
  TPaths sorted = expected;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return CompareText(a, b) < 0; });
  EXPECT_EQ(DescribeDifference(Search(tree.Root(), "*", true, true), sorted), "");
  // Found by name at the bottom.
  EXPECT_EQ(DescribeDifference(Search(tree.Root(), std::string(200, 'F') + "*", true), {longest}),
            "");
}

TEST(TreeShape, SymbolicLinksAreListedAsFilesAndNeverFollowed) {
  TTempTree tree;
  tree.File("top.txt");
  tree.File("a/one.txt");
  tree.File("a/b/two.txt");
  tree.File("a/b/c/three.txt");
  tree.Link("a/self", ".");
  tree.Link("a/b/up", "../..");
  tree.Link("a/b/c/root", tree.Root());
  tree.Link("a/b/c/parent", "..");
  tree.Link("ping", "pong");  // a loop of links that resolves to nothing
  tree.Link("pong", "ping");
  const TPaths expected{
      tree.Path("a/b/c/parent"), tree.Path("a/b/c/root"), tree.Path("a/b/c/three.txt"),
      tree.Path("a/b/two.txt"),  tree.Path("a/b/up"),     tree.Path("a/one.txt"),
      tree.Path("a/self"),       tree.Path("ping"),       tree.Path("pong"),
      tree.Path("top.txt")};
  for (const bool sort : {false, true}) {
    SCOPED_TRACE(sort ? "sorted" : "in walk order");
    TPaths found = Search(tree.Root(), "*", true, sort);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
  }
  // A start directory that is a loop of links names no directory.
  EXPECT_EQ(Search(tree.Path("ping"), "*", true), TPaths{});
}

}  // namespace
