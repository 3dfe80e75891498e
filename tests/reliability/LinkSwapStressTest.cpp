// Many searches while another process keeps exchanging directories of the tree for links to a
// directory outside it, as fast as it can: no search may list a path of the outside directory,
// and none may lose a file of the directories that no exchange touches. Slow (many searches),
// so it runs with the large tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>

#include "search/Rummage.h"
#include "tests/support/TempTree.h"

namespace {

constexpr int kPairs = 4;       // directories exchanged with a link, each with its own
constexpr int kUntouched = 4;   // directories no exchange touches
constexpr int kRunsEach = 400;  // searches at each thread count
constexpr int kDepth = 20;      // levels below each directory: more than the walk keeps open

TEST(LinkSwapStress, SearchesWhileDirectoriesAreExchangedForLinksStayInsideTheTree) {
  TTempTree tree;
  std::set<std::string> untouched;  // the files every search must find
  // A chain of kDepth levels below ATop, a file AFile at each level.
  auto chain = [&](const std::string& ATop, const std::string& AFile) {
    std::string path = ATop;
    for (int level = 0; level < kDepth; ++level) {
      path += "/d" + std::to_string(level);
      tree.File(path + "/" + AFile);
    }
  };
  // Each exchanged directory b holds two chains: once the walk is deep in the first, b is no
  // longer among the directories it keeps open, and the second is opened from further up.
  for (int pair = 0; pair < kPairs; ++pair) {
    const std::string dir = "s/p" + std::to_string(pair);
    chain(dir + "/b/etc", "f");
    chain(dir + "/b/usr", "f");
    tree.Link(dir + "/lnk", tree.Path("out"));
  }
  chain("out/etc", "marker");
  chain("out/usr", "marker");
  tree.File("out/marker");
  for (int dir = 0; dir < kUntouched; ++dir) {
    std::string path = "s/u" + std::to_string(dir);
    for (int level = 0; level < kDepth; ++level) {
      path += "/d" + std::to_string(level);
      tree.File(path + "/kept");
      untouched.insert(tree.Path(path + "/kept"));
    }
  }

  // The process that exchanges: every pair, round and round, until it is stopped.
  const pid_t exchanger = fork();
  ASSERT_GE(exchanger, 0);
  if (exchanger == 0) {
    for (;;) {
      for (int pair = 0; pair < kPairs; ++pair) {
        const std::string dir = tree.Path("s/p" + std::to_string(pair));
        renameat2(AT_FDCWD, (dir + "/b").c_str(), AT_FDCWD, (dir + "/lnk").c_str(),
                  RENAME_EXCHANGE);
      }
    }
  }

  int outside = 0;
  int lost = 0;
  for (const int threads : {1, 2, 8}) {
    for (int run = 0; run < kRunsEach; ++run) {
      TRummage rummage(nullptr);
      rummage.SetSearchDrive(tree.Path("s"));
      rummage.SetFileName("*");
      rummage.SetSearchSubDirs(true);
      rummage.SetThreads(threads);
      rummage.Execute();
      std::set<std::string> found;
      for (int i = 0; i < rummage.Count(); ++i) {
        const std::string path(rummage.Files()->Strings(i));
        if (path.find("marker") != std::string::npos) {
          ++outside;
          ADD_FAILURE() << threads << " threads, run " << run << ": " << path;
        }
        found.insert(path);
      }
      if (!std::includes(found.begin(), found.end(), untouched.begin(), untouched.end())) {
        ++lost;
        ADD_FAILURE() << threads << " threads, run " << run << ": an untouched file is missing";
      }
      if (outside + lost > 10) break;
    }
  }
  kill(exchanger, SIGKILL);
  waitpid(exchanger, nullptr, 0);
  // The tree as it was, so that it can be removed whatever state the exchanges left.
  for (int pair = 0; pair < kPairs; ++pair) {
    const std::string dir = tree.Path("s/p" + std::to_string(pair));
    struct stat status;
    if (lstat((dir + "/b").c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      renameat2(AT_FDCWD, (dir + "/b").c_str(), AT_FDCWD, (dir + "/lnk").c_str(), RENAME_EXCHANGE);
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(lost, 0);
}

}  // namespace
