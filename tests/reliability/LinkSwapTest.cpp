// The walk while directories of its tree are exchanged for links to a directory outside it: no
// path of the outside directory may ever reach Files, whatever the descriptors the walk has, the
// threads reading ahead, or the way a directory is opened again. The exchange is made from the
// fake system calls' hook at the moment a chosen directory is opened, so that it happens at
// the same point of every run; the tests check that it did happen.
//
// The tree: the start s holds a/b/etc and a/b/usr, each the top of a chain deeper than the
// ancestors a walk keeps open, a link a/lnk to the outside directory, and a/z and z, which no
// exchange touches. The outside directory has an etc and a usr of its own, whose files are named
// marker*. Exchanging a/b with a/lnk while the walk is inside the one of a/b/etc and a/b/usr
// that a/b lists first leaves a/b a link to the outside: a walk that opened the other through it
// would list the markers.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/Rummage.h"
#include "search/RummageSysCalls.h"
#include "tests/reliability/Isolated.h"
#include "tests/reliability/SearchResult.h"
#include "tests/support/FakeSysCalls.h"
#include "tests/support/TempTree.h"

namespace {

constexpr int kChain = 20;  // levels below a/b/etc and a/b/usr: more than the walk keeps open

// Exchanges the entries AFirst and ASecond atomically; false when the system refuses.
bool Exchange(const std::string& AFirst, const std::string& ASecond) {
  return renameat2(AT_FDCWD, AFirst.c_str(), AT_FDCWD, ASecond.c_str(), RENAME_EXCHANGE) == 0;
}

// The chain of kChain levels below ATop, with a file at each level named AFile plus its level.
void MakeChain(TTempTree& ATree, const std::string& ATop, const std::string& AFile) {
  std::string path = ATop;
  for (int level = 1; level <= kChain; ++level) {
    path += "/c" + std::to_string(level);
    ATree.File(path + "/" + AFile + std::to_string(level));
  }
}

// The tree of the top of the file, with the outside directory beside the start.
class LinkSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* top : {"s/a/b/etc", "s/a/b/usr"}) MakeChain(FTree, top, "f");
    MakeChain(FTree, "out/etc", "marker");
    MakeChain(FTree, "out/usr", "marker");
    FTree.File("out/marker.txt");
    FTree.File("s/a/z/kept.txt");
    FTree.File("s/z/kept.txt");
    FTree.File("s/top.txt");
    FTree.Link("s/a/lnk", FTree.Path("out"));
    // The walk enters a/b's subdirectories in the order the file system lists them.
    DIR* listing = opendir(FTree.Path("s/a/b").c_str());
    ASSERT_NE(listing, nullptr);
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "etc" || name == "usr") (FFirst.empty() ? FFirst : FSecond) = name;
    }
    closedir(listing);
    ASSERT_FALSE(FSecond.empty());
  }

  // The start, as the walk is given it.
  std::string Start() const { return FTree.Path("s"); }
  // Exchanges a/b and the link a/lnk; whether it could.
  bool ExchangeLink() const { return Exchange(FTree.Path("s/a/b"), FTree.Path("s/a/lnk")); }
  // The directory of the tree ARelative as the fake names it.
  std::string Dir(const std::string& ARelative) const { return NormalPath(FTree.Path(ARelative)); }

  TTempTree FTree;
  std::string FFirst;   // the one of etc and usr that a/b lists first: the exchange is made in it
  std::string FSecond;  // the other, entered after the exchange
};

// A hook for the fake system calls that calls AExchange once, at the first open of the
// directory ADir (whichever thread makes it), and sets ADone to what it returned.
std::function<int(const TCall&)> AtFirstOpen(const std::string& ADir,
                                             std::function<bool()> AExchange,
                                             std::atomic<bool>& ADone) {
  auto claimed = std::make_shared<std::atomic<bool>>(false);
  return [ADir, AExchange = std::move(AExchange), claimed, &ADone](const TCall& ACall) {
    if (ACall.Kind == TCallKind::kOpenAt && ACall.Dir == ADir && !claimed->exchange(true)) {
      ADone = AExchange();
    }
    return 0;
  };
}

// The checks every run makes: no path from outside the tree, the untouched files all there, and
// failures only below the exchanged directory's parent.
void ExpectWithinTree(const TWholeSearch& AResult, const std::string& AStart,
                      const std::string& AChanged) {
  for (const std::string& path : AResult.Files) {
    EXPECT_EQ(path.find("marker"), std::string::npos) << path;
    EXPECT_EQ(path.rfind(AStart + "/", 0), 0u) << path;
  }
  for (const char* kept : {"/top.txt", "/z/kept.txt", "/a/z/kept.txt"}) {
    EXPECT_NE(std::find(AResult.Files.begin(), AResult.Files.end(), AStart + kept),
              AResult.Files.end())
        << kept;
  }
  for (const std::string& failure : AResult.Failures) {
    EXPECT_EQ(failure.rfind(AChanged, 0), 0u) << failure;
  }
}

// How the walk is made to open directories again, and with how many descriptors.
struct TSwapCase {
  const char* Name;
  int Threads;      // threads reading
  bool NoOpenAt2;   // as on a system without openat2
  int MaxOpenFds;   // the fake's limit of open descriptors (-1: none)
  bool RetryFirst;  // the first open of the second of etc and usr fails with EMFILE: retried
};

TEST_F(LinkSwapTest, AMiddleDirectoryExchangedForALinkLeadsNowhereOutside) {
  const TSwapCase cases[] = {
      {"walk alone", 1, false, -1, false},
      {"walk alone, one component at a time", 1, true, -1, false},
      {"two threads", 2, false, -1, false},
      {"eight threads", 8, false, -1, false},
      {"eight threads, one component at a time", 8, true, -1, false},
      {"three descriptors", 1, false, 3, false},
      {"one descriptor: whole paths", 1, false, 1, false},
      {"one descriptor, eight threads", 8, false, 1, false},
      {"retried after EMFILE", 1, false, -1, true},
      {"retried after EMFILE, one component at a time", 1, true, -1, true},
      {"retried after EMFILE, two threads", 2, false, -1, true},
  };
  for (const TSwapCase& each : cases) {
    SCOPED_TRACE(each.Name);
    TFakeSysCalls calls;
    calls.NoOpenAt2 = each.NoOpenAt2;
    calls.MaxOpenFds = each.MaxOpenFds;
    if (each.RetryFirst) calls.Fail(TCallKind::kOpenAt, Dir("s/a/b/" + FSecond), 1, -EMFILE);
    std::atomic<bool> swapped{false};
    calls.Hook = AtFirstOpen(
        Dir("s/a/b/" + FFirst), [&] { return ExchangeLink(); }, swapped);
    const TWholeSearch result = SearchWhole(Start(), each.Threads, &calls);
    EXPECT_TRUE(swapped);
    ExpectWithinTree(result, Start(), Start() + "/a/");
    EXPECT_EQ(calls.OpenFds(), 0);
    if (swapped) {
      ASSERT_TRUE(ExchangeLink());  // as it was
    }
  }
}

TEST_F(LinkSwapTest, UnderALowLimitOrWithFewDescriptorsFreeNothingOutsideIsListed) {
  // In a child process, whose limits and descriptors stay there: the real limit of open files,
  // lowered, or all but a few of a normal limit taken.
  struct TLimitCase {
    const char* Name;
    int Limit;  // the open-file limit (0: 1024, all but Free taken)
    int Free;
  };
  const TLimitCase limits[] = {
      {"ulimit -n 5", 5, 0}, {"ulimit -n 8", 8, 0}, {"3 free", 0, 3}, {"8 free", 0, 8}};
  for (const TLimitCase& limit : limits) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own to report, and misreports without.
    if (limit.Limit != 0 && limit.Limit < 16) continue;
#endif
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(std::string(limit.Name) + ", " + std::to_string(threads) + " threads");
      const TChildResult child = RunInChild([&] {
        TFakeSysCalls calls;
        std::atomic<bool> swapped{false};
        calls.Hook = AtFirstOpen(
            Dir("s/a/b/" + FFirst), [&] { return ExchangeLink(); }, swapped);
        if (limit.Limit != 0) {
          SetLimit(RLIMIT_NOFILE, static_cast<rlim_t>(limit.Limit));
        } else {
          SetLimit(RLIMIT_NOFILE, 1024);
          LeaveFree(limit.Free);
        }
        const TWholeSearch result = SearchWhole(Start(), threads, &calls);
        return (swapped ? "1" : "0") + JoinWhole(result);
      });
      ASSERT_FALSE(child.Output.empty());
      const bool swapped = child.Output[0] == '1';
      if (swapped) {
        ASSERT_TRUE(ExchangeLink());
      }
      EXPECT_TRUE(swapped);
      ASSERT_EQ(child.Status, 0) << child.Output;
      ExpectWithinTree(SplitWhole(child.Output.substr(1)), Start(), Start() + "/a/");
    }
  }
}

TEST_F(LinkSwapTest, TheStartExchangedMidWalkIsNeverOpenedAgainThroughItsPath) {
  // The start's own path may hold links, which are followed: the walk starts at a link to s. The
  // exchange makes it a link to a copy of s whose files are all markers.
  for (const char* top : {"copy/a/b/etc", "copy/a/b/usr"}) MakeChain(FTree, top, "marker");
  for (const char* file : {"copy/top.marker", "copy/z/marker", "copy/a/z/marker"}) FTree.File(file);
  FTree.Link("start", Start());
  FTree.Link("other", FTree.Path("copy"));
  const std::string start = FTree.Path("start");
  // Each way the walk opens the start again: after EMFILE, and by its whole path with one
  // descriptor free, where every directory is opened from the start's path.
  struct TStartCase {
    const char* Name;
    int Threads;
    int MaxOpenFds;
    bool RetryFirst;
  };
  const TStartCase cases[] = {{"retried after EMFILE", 1, -1, true},
                              {"retried after EMFILE, eight threads", 8, -1, true},
                              {"one descriptor: whole paths", 1, 1, false}};
  for (const TStartCase& each : cases) {
    SCOPED_TRACE(each.Name);
    TFakeSysCalls calls;
    calls.MaxOpenFds = each.MaxOpenFds;
    if (each.RetryFirst) calls.Fail(TCallKind::kOpenAt, Dir("start/a/b/" + FSecond), 1, -EMFILE);
    std::atomic<bool> swapped{false};
    calls.Hook = AtFirstOpen(
        Dir("start/a/b/" + FFirst), [&] { return Exchange(start, FTree.Path("other")); }, swapped);
    const TWholeSearch result = SearchWhole(start, each.Threads, &calls);
    EXPECT_TRUE(swapped);
    for (const std::string& path : result.Files) {
      EXPECT_EQ(path.find("marker"), std::string::npos) << path;
    }
    EXPECT_NE(std::find(result.Files.begin(), result.Files.end(), start + "/top.txt"),
              result.Files.end());
    // What could not be opened again is named with the reason. (With read-ahead, a reader may
    // have opened the directory through its parent, the start never opened again.)
    if (each.Threads == 1) {
      EXPECT_FALSE(result.Failures.empty());
    }
    EXPECT_EQ(calls.OpenFds(), 0);
    if (swapped) {
      ASSERT_TRUE(Exchange(start, FTree.Path("other")));
    }
  }
}

TEST_F(LinkSwapTest, AnotherUserWhoOwnsTheTreeCannotMakeRootListWhatOnlyRootMayRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to search as root a tree another user owns";
  constexpr uid_t kUser = 65534;  // nobody
  // The tree belongs to the user; the outside directory to root alone (mode 700).
  for (const char* owned : {"s", "s/a", "s/a/b", "s/a/z", "s/z"}) {
    ASSERT_EQ(lchown(FTree.Path(owned).c_str(), kUser, kUser), 0) << owned;
  }
  ASSERT_EQ(lchown(FTree.Path("s/a/lnk").c_str(), kUser, kUser), 0);
  ASSERT_EQ(chmod(FTree.Path("out").c_str(), 0700), 0);
  ASSERT_EQ(chmod(FTree.Root().c_str(), 0755), 0);
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TFakeSysCalls calls;
    std::atomic<bool> swapped{false};
    // The user makes the exchange, from a process of their own.
    calls.Hook = AtFirstOpen(
        Dir("s/a/b/" + FFirst),
        [&] {
          const pid_t pid = fork();
          if (pid == 0) _exit(setgid(kUser) == 0 && setuid(kUser) == 0 && ExchangeLink() ? 0 : 1);
          int status = 0;
          return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                 WEXITSTATUS(status) == 0;
        },
        swapped);
    const TWholeSearch result = SearchWhole(Start(), threads, &calls);
    EXPECT_TRUE(swapped);
    ExpectWithinTree(result, Start(), Start() + "/a/");
    if (swapped) {
      ASSERT_TRUE(ExchangeLink());
    }
  }
}

}  // namespace
