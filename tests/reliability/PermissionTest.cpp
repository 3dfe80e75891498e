// Directories that cannot be read contribute nothing, and the walk goes on past them. The
// search runs as an unprivileged user, since permissions do not stop the superuser.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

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

// Searches as the unprivileged user in a child process; returns the paths found, sorted.
TPaths SearchUnprivileged(const std::string& ADir, bool ASubDirs) {
  const TChildResult child = RunInChild([&] {
    BecomeUnprivileged();
    const std::string parent = ADir.substr(0, ADir.rfind('/'));
    if (access(parent.c_str(), X_OK) != 0) {
      throw std::runtime_error("the unprivileged user cannot enter " + parent +
                               ": put TMPDIR where it can");
    }
    return JoinPaths(Search(ADir, "*", ASubDirs));
  });
  EXPECT_EQ(child.Status, 0) << child.Output;
  TPaths found = SplitPaths(child.Output);
  std::sort(found.begin(), found.end());
  return found;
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
  EXPECT_EQ(SearchUnprivileged(tree.Root(), true), expected);

  // As a start directory.
  EXPECT_EQ(SearchUnprivileged(tree.Path("locked"), true), TPaths{});
  EXPECT_EQ(SearchUnprivileged(tree.Path("writesearch"), true), TPaths{});
  EXPECT_EQ(SearchUnprivileged(tree.Path("readonly"), true), TPaths{tree.Path("readonly/n.txt")});
}

}  // namespace
