// Directories that cannot be read contribute nothing, are named in the component's record of
// failures, and the walk goes on past them. The search runs as an unprivileged user, since
// permissions do not stop the superuser.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "search/Rummage.h"
#include "tests/reliability/Isolated.h"
#include "tests/reliability/SearchResult.h"
#include "tests/support/TempTree.h"

namespace {

constexpr uid_t kNobody = 65534;  // the unprivileged user (and group) of Debian
constexpr gid_t kNoGroup = 65534;

// Drops to kNobody when running as the superuser; raises when that fails or has no effect.
void BecomeUnprivileged() {
  if (geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0) {
    throw std::runtime_error("cannot drop to an unprivileged user");
  }
  if (geteuid() == 0) throw std::runtime_error("still the superuser");
}

// What a search as the unprivileged user gave.
struct TUnprivileged {
  TPaths Found;     // the paths found, sorted
  TPaths Failures;  // the directories it could not read, in the walk's order, each followed by
                    // its error's name: {"/tmp/x/locked", "EACCES", ...}
};

// Searches as the unprivileged user in a child process.
TUnprivileged SearchUnprivileged(const std::string& ADir, bool ASubDirs) {
  const TChildResult child = RunInChild([&] {
    BecomeUnprivileged();
    const std::string parent = ADir.substr(0, ADir.rfind('/'));
    if (access(parent.c_str(), X_OK) != 0) {
      throw std::runtime_error("the unprivileged user cannot enter " + parent +
                               ": put TMPDIR where it can");
    }
    TRummage rummage(nullptr);
    rummage.SetSearchDrive(ADir);
    rummage.SetFileName("*");
    rummage.SetSearchSubDirs(ASubDirs);
    rummage.Execute();
    TPaths failures;
    for (const TSearchFailure& failure : rummage.Failures()) {
      failures.push_back(failure.Path);
      failures.emplace_back(strerrorname_np(failure.Error));
    }
    // The found paths, an empty one, the failures.
    return JoinPaths(ListOf(*rummage.Files())) + '\0' + JoinPaths(failures);
  });
  EXPECT_EQ(child.Status, 0) << child.Output;
  TUnprivileged result;
  bool failures = false;
  for (std::string& path : SplitPaths(child.Output)) {
    if (path.empty()) {
      failures = true;
    } else {
      (failures ? result.Failures : result.Found).push_back(std::move(path));
    }
  }
  std::sort(result.Found.begin(), result.Found.end());
  return result;
}

TEST(Permissions, LockedDirectoriesGiveNothingAndEverythingReadableIsFound) {
  TTempTree tree;
  ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
  for (const char* file :
       {"a.txt", "open/x.txt", "open/inner/y.txt", "open/locked/z.txt", "open/later/w.txt",
        "locked/secret.txt", "locked/sub/deep.txt", "searchonly/s.txt", "writesearch/k/k.txt",
        "readsearch/r.txt", "readsearch/sub/q.txt", "readonly/n.txt", "readonly/sub/m.txt"}) {
    tree.File(file);
  }
  // The same bits for owner, group and others: the search runs as the owner or as nobody.
  const std::pair<const char*, mode_t> modes[] = {
      {"open/locked", 0000}, {"locked", 0000},     {"searchonly", 0111},
      {"writesearch", 0333}, {"readsearch", 0555}, {"readonly", 0444},
  };
  for (const auto& [dir, mode] : modes) ASSERT_EQ(chmod(tree.Path(dir).c_str(), mode), 0) << dir;

  // A directory that cannot be listed gives nothing, at the top or lower down, with its
  // siblings and what follows found; one that can be listed but not entered gives its own
  // files (their names are all the listing needs) but none below it.
  TPaths expected;
  for (const char* file : {"a.txt", "open/inner/y.txt", "open/later/w.txt", "open/x.txt",
                           "readonly/n.txt", "readsearch/r.txt", "readsearch/sub/q.txt"}) {
    expected.push_back(tree.Path(file));
  }
  std::sort(expected.begin(), expected.end());
  const TUnprivileged whole = SearchUnprivileged(tree.Root(), true);
  EXPECT_EQ(whole.Found, expected);
  // Each directory that could not be listed, or not entered, is named once, in the walk's
  // order (which the system's listing order decides), with the system's reason.
  ASSERT_EQ(whole.Failures.size(), 10u);
  TPaths inOrder;  // the directories named
  for (std::size_t i = 0; i < whole.Failures.size(); i += 2) {
    inOrder.push_back(whole.Failures[i]);
    EXPECT_EQ(whole.Failures[i + 1], "EACCES") << whole.Failures[i];
  }
  TPaths named = inOrder;
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (TPaths{tree.Path("locked"), tree.Path("open/locked"), tree.Path("readonly/sub"),
                           tree.Path("searchonly"), tree.Path("writesearch")}));
  const TPaths walked = Search(tree.Root(), "*", true);  // as the superuser: the walk's order
  auto firstBelow = [&](const std::string& ADir) {
    return std::find_if(walked.begin(), walked.end(),
                        [&](const std::string& APath) { return APath.rfind(ADir + "/", 0) == 0; });
  };
  for (std::size_t i = 1; i < inOrder.size(); ++i) {
    EXPECT_LT(firstBelow(inOrder[i - 1]), firstBelow(inOrder[i])) << inOrder[i];
  }

  // As a start directory.
  EXPECT_EQ(SearchUnprivileged(tree.Path("locked"), true).Found, TPaths{});
  EXPECT_EQ(SearchUnprivileged(tree.Path("locked"), true).Failures,
            (TPaths{tree.Path("locked"), "EACCES"}));
  EXPECT_EQ(SearchUnprivileged(tree.Path("writesearch"), true).Found, TPaths{});
  EXPECT_EQ(SearchUnprivileged(tree.Path("readonly"), true).Found,
            TPaths{tree.Path("readonly/n.txt")});
  EXPECT_EQ(SearchUnprivileged(tree.Path("readonly"), true).Failures,
            (TPaths{tree.Path("readonly/sub"), "EACCES"}));
}

}  // namespace
