// The walk with helper threads reading ahead against the walk on the caller's thread alone: the
// same Files, entry for entry, on fixture trees and on random trees of awkward names and entries
// (hidden, case twins, links, loops, fifos, bytes that are not UTF-8), sorted and not; no
// helper thread nor descriptor left once Execute is over; and on one core no helper at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "search/Rummage.h"
#include "search/RummageSysCalls.h"
#include "tests/reliability/Isolated.h"
#include "tests/reliability/SearchResult.h"
#include "tests/support/FakeSysCalls.h"
#include "tests/support/TempTree.h"

namespace {

// What a search gave.
struct TResult {
  TPaths Files;     // Files, in its order
  TPaths Failures;  // the failures, each as "path: errno"
  bool operator==(const TResult&) const = default;
};

TResult SearchWith(const std::string& ARoot, const std::string& ASpec, bool ASort, int AThreads,
                   TSysCalls* ACalls = nullptr) {
  TRummage rummage(nullptr);
  rummage.SetSearchDrive(ARoot);
  rummage.SetFileName(ASpec);
  rummage.SetSearchSubDirs(true);
  rummage.SetSort(ASort);
  rummage.SetThreads(AThreads);
  SetSysCalls(rummage, ACalls);
  rummage.Execute();
  EXPECT_EQ(rummage.Count(), rummage.Files()->Count());
  TResult result{ListOf(*rummage.Files()), {}};
  for (const TSearchFailure& failure : rummage.Failures()) {
    result.Failures.push_back(failure.Path + ": " + std::to_string(failure.Error));
  }
  return result;
}

// A name of one of the awkward kinds, distinct within its directory by AIndex.
std::string AwkwardName(std::mt19937& ARandom, int AIndex) {
  const std::string n = std::to_string(AIndex);
  switch (ARandom() % 8) {
    case 0:
      return ".hidden" + n;
    case 1:
      return "\xff\xfe" + n + "\x80";  // not UTF-8
    case 2:
      return "\xc3\xa9t\xc3\xa9" + n + ".TXT";  // été, upper-case extension
    case 3:
      return std::string(200, 'l') + n + ".txt";
    case 4:
      return "sp ace" + n + ".txt";
    default:
      return "n" + n + (ARandom() % 2 == 0 ? ".txt" : ".dat");
  }
}

// Makes a random tree in ATree: directories up to five levels, files, case twins, links to
// directories, to files, to ".", "..", the root and nowhere, loops of links, fifos.
void MakeAwkwardTree(TTempTree& ATree, unsigned ASeed) {
  std::mt19937 random(ASeed);
  std::vector<std::pair<std::string, int>> pending = {{"", 0}};
  std::vector<std::string> dirs;
  int index = 0;
  while (!pending.empty()) {
    const auto [dir, depth] = pending.back();
    pending.pop_back();
    const std::string prefix = dir.empty() ? "" : dir + "/";
    const int entries = 2 + static_cast<int>(random() % 6);
    for (int i = 0; i < entries; ++i) {
      const std::string name = AwkwardName(random, ++index);
      const unsigned kind = random() % 10;
      if (kind < 3 && depth < 5) {
        ATree.Dir(prefix + name);
        pending.emplace_back(prefix + name, depth + 1);
        dirs.push_back(prefix + name);
      } else if (kind == 3) {
        ATree.File(prefix + "Twin" + std::to_string(index));
        ATree.File(prefix + "tWIN" + std::to_string(index));
      } else if (kind == 4 && !dirs.empty()) {
        ATree.Link(prefix + "link" + std::to_string(index),
                   ATree.Path(dirs[random() % dirs.size()]));
      } else if (kind == 5) {
        const char* targets[] = {".", "..", "nowhere", "/"};
        ATree.Link(prefix + "loop" + std::to_string(index), targets[random() % 4]);
      } else if (kind == 6) {
        ASSERT_EQ(mkfifo(ATree.Path(prefix + "fifo" + std::to_string(index)).c_str(), 0600), 0);
      } else {
        ATree.File(prefix + name);
      }
    }
  }
  ATree.Link("ping", "pong");
  ATree.Link("pong", "ping");
}

// The fixture tree of the walk's other tests.
void MakeFixtureTree(TTempTree& ATree) {
  for (const char* file :
       {"a.txt", "B.TXT", "c.dat", ".hidden.txt", "sub1/x.txt", "sub1/deep/y.txt",
        "sub1/deep/er/z.txt", "sub2/w.txt", "sub2/v.dat", ".hiddendir/h.txt", "match.txt/m.dat"}) {
    ATree.File(file);
  }
  ATree.Link("dirlink.txt", "sub1");
  ATree.Link("loop", ".");
  ATree.Link("filelink.txt", "a.txt");
  ATree.Link("dangling", "nowhere");
}

TEST(ReadAheadWalk, GivesFilesEntryForEntryAsTheWalkAlone) {
  for (unsigned seed = 0; seed <= 6; ++seed) {
    TTempTree tree;
    if (seed == 0) {
      MakeFixtureTree(tree);
    } else {
      MakeAwkwardTree(tree, seed);
    }
    for (const char* spec : {"*", "*.txt", "?*.*"}) {
      for (const bool sort : {false, true}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + spec + (sort ? ", sorted" : ""));
        const TResult alone = SearchWith(tree.Root(), spec, sort, 1);
        ASSERT_FALSE(alone.Files.empty());
        for (const int threads : {2, 3, 8}) {
          const TResult ahead = SearchWith(tree.Root(), spec, sort, threads);
          EXPECT_EQ(DescribeDifference(ahead.Files, alone.Files), "") << threads << " threads";
          EXPECT_EQ(ahead.Failures, alone.Failures) << threads << " threads";
        }
      }
    }
  }
}

TEST(ReadAheadWalk, HelpersRunInsideExecuteOnlyAndLeaveNothingOpen) {
  TTempTree tree;
  MakeAwkwardTree(tree, 3);
  const int descriptors = OpenDescriptorCount();
  // The threads the process runs, seen at each system call of the search.
  TFakeSysCalls calls;
  std::atomic<int> most{0};
  calls.Hook = [&](const TCall&) {
    most = std::max(most.load(), HelperThreadsNow());
    return 0;
  };
  const TResult alone = SearchWith(tree.Root(), "*", false, 1, &calls);
  EXPECT_EQ(most.load(), 0);
  const TResult ahead = SearchWith(tree.Root(), "*", false, 4, &calls);
  EXPECT_EQ(ahead, alone);
  EXPECT_GT(most.load(), 0);  // the helpers were there while the walk ran
  EXPECT_EQ(HelperThreadsLeft(), 0);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(calls.OpenFds(), 0);
}

TEST(ReadAheadWalk, OnOneCoreNoHelperIsStarted) {
  TTempTree tree;
  MakeAwkwardTree(tree, 5);
  const TResult alone = SearchWith(tree.Root(), "*", false, 1);
  // In a child process, so that the affinity stays there: as under taskset -c 0.
  const TChildResult child = RunInChild([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) throw std::runtime_error("affinity");
    TRummage rummage(nullptr);
    if (rummage.Threads() != 1) {
      throw std::runtime_error("threads by default " + std::to_string(rummage.Threads()));
    }
    TFakeSysCalls calls;
    std::atomic<bool> more{false};
    calls.Hook = [&](const TCall&) {
      if (HelperThreadsNow() > 0) more = true;
      return 0;
    };
    SetSysCalls(rummage, &calls);
    rummage.SetSearchDrive(tree.Root());
    rummage.SetFileName("*");
    rummage.SetSearchSubDirs(true);
    rummage.Execute();
    if (more) throw std::runtime_error("a helper thread ran");
    return JoinPaths(ListOf(*rummage.Files()));
  });
  ASSERT_EQ(child.Status, 0) << child.Output;
  EXPECT_EQ(DescribeDifference(SplitPaths(child.Output), alone.Files), "");
}

}  // namespace
