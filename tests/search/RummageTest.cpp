#include "search/Rummage.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/TextCompare.h"
#include "tests/support/TempTree.h"
#if !defined(_WIN32)
#include "search/RummageSysCalls.h"
#include "tests/support/FakeSysCalls.h"
#endif

namespace {

using TPaths = std::vector<std::string>;

#if !defined(_WIN32)  // "/" paths and symbolic links; RummageWin32Test.cpp has the Windows walk
// Runs a search and returns Files, checking that Count agrees with it.
TPaths Search(const std::string& ADir, const std::string& ASpec, bool ASubDirs,
              bool ASort = false) {
  // The component has no owner and dies with this call, so the paths are handed back as a vector
  // and not through Files.
  TRummage rummage(nullptr);
  rummage.SetSearchDrive(ADir);
  rummage.SetFileName(ASpec);
  rummage.SetSearchSubDirs(ASubDirs);
  rummage.SetSort(ASort);
  rummage.Execute();
  EXPECT_EQ(rummage.Count(), rummage.Files()->Count());
  return ListOf(*rummage.Files());
}

// The names of a directory in the order the system lists them, without "." and "..".
std::vector<std::pair<std::string, unsigned char>> ReadDir(const std::string& ADir) {
  std::vector<std::pair<std::string, unsigned char>> result;
  DIR* dir = opendir(ADir.c_str());
  // A directory that cannot be opened gives the same empty result as one without entries.
  if (dir == nullptr) return result;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The name is held as a string of its own because the next readdir may overwrite the entry.
    if (name != "." && name != "..") result.emplace_back(name, entry->d_type);
  }
  closedir(dir);
  return result;
}

// The walk order written out plainly: a directory's files (all of them, as the pattern "*"
// finds), then each non-hidden subdirectory, in listing order, searched whole before the next.
void ReferenceWalk(const std::string& ADir, TPaths& AOut) {
  const auto entries = ReadDir(ADir);
  for (const auto& [name, type] : entries) {
    // A link has its own type even when it leads to a directory, so it is listed here and the
    // recursion below cannot run in circles through it.
    if (type != DT_DIR) AOut.push_back(ADir + "/" + name);
  }
  for (const auto& [name, type] : entries) {
    // The leading dot matters for directories only: .hidden.txt passes the loop above, while
    // .hiddendir is neither listed nor entered.
    if (type == DT_DIR && name[0] != '.') ReferenceWalk(ADir + "/" + name, AOut);
  }
}

class RummageTree : public ::testing::Test {
 protected:
  // Several entries are traps for the walk. match.txt is a directory whose name fits *.txt, loop
  // leads back to the root so that following it would not end, dangling has no target, and B.TXT
  // fits *.txt only when case is ignored.
  void SetUp() override {
    tree.File("a.txt");
    tree.File("B.TXT");
    tree.File("c.dat");
    tree.File(".hidden.txt");
    tree.File("sub1/x.txt");
    tree.File("sub1/deep/y.txt");
    tree.File("sub1/deep/er/z.txt");
    tree.File("sub2/w.txt");
    tree.File("sub2/v.dat");
    tree.File(".hiddendir/h.txt");
    tree.File("match.txt/m.dat");
    tree.Link("dirlink.txt", "sub1");
    tree.Link("loop", ".");
    tree.Link("filelink.txt", "a.txt");
    tree.Link("dangling", "nowhere");
  }
  std::string P(const std::string& ARelative) const { return tree.Path(ARelative); }

  TTempTree tree;
};

TEST_F(RummageTree, WalkOrderIsFilesFirstThenSubdirectoriesInListingOrder) {
  TPaths expected;
  // The result is compared unsorted because the order itself is under test; both walks list the
  // same unchanged tree.
  ReferenceWalk(tree.Root(), expected);
  EXPECT_EQ(Search(tree.Root(), "*", true), expected);
}

TEST_F(RummageTree, MatchesFilesAtEveryDepthAndNeverListsOrEntersWhatItShouldNot) {
  TPaths found = Search(tree.Root(), "*.txt", true);
  // Sorting takes the listing order out of the comparison. It goes by bytes, so '.' (46) comes
  // before 'B' (66) and 'a' (97), which is the order of the expected paths.
  std::sort(found.begin(), found.end());
  // Hidden files are listed; the hidden directory, the directory named like a match and the
  // links are not entered; links are listed as files; directories never.
  TPaths expected{P(".hidden.txt"),     P("B.TXT"),        P("a.txt"),
                  P("dirlink.txt"),     P("filelink.txt"), P("sub1/deep/er/z.txt"),
                  P("sub1/deep/y.txt"), P("sub1/x.txt"),   P("sub2/w.txt")};
  EXPECT_EQ(found, expected);
}

TEST_F(RummageTree, WithoutSubdirectoriesOnlyTheStartDirectoryIsSearched) {
  TPaths found = Search(tree.Root(), "*.txt", false);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (TPaths{P(".hidden.txt"), P("B.TXT"), P("a.txt"), P("dirlink.txt"),
                           P("filelink.txt")}));
}

TEST_F(RummageTree, StartDirectoryWithOrWithoutTrailingSeparatorGivesTheSamePaths) {
  EXPECT_EQ(Search(tree.Root() + "/", "*", true), Search(tree.Root(), "*", true));
  // The start directory is used as written: nothing of it is resolved or changed.
  const TPaths dotted = Search(tree.Root() + "/sub1/..", "x.txt", true);
  // x.txt exists only in sub1, so the walk starts above it and comes down again, and both steps
  // stay visible in the stored path.
  EXPECT_EQ(dotted, TPaths{tree.Root() + "/sub1/../sub1/x.txt"});
}

TEST_F(RummageTree, EmptyStartDirectorySearchesTheCurrentOneWithRelativePaths) {
  // The current directory belongs to the whole process, so it is saved here and put back before
  // the result is checked. Given a null buffer, getcwd allocates the string, which is why it is
  // freed below.
  char* saved = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(P("sub1").c_str()), 0);
  TPaths found = Search("", "*.txt", true);
  ASSERT_EQ(chdir(saved), 0);
  free(saved);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (TPaths{"deep/er/z.txt", "deep/y.txt", "x.txt"}));
}

TEST_F(RummageTree, StartDirectoriesThatCannotBeSearchedYieldNothingAndNoError) {
  for (const std::string& start : {P("missing"), P("a.txt"), P("a.txt/"), P("dangling")}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(Search(start, "*", true), TPaths{});
  }
}

// The record of failures, as a list of (path, error) in the walk's order.
std::vector<std::pair<std::string, int>> FailuresOf(const TRummage& ARummage) {
  std::vector<std::pair<std::string, int>> result;
  for (const TSearchFailure& failure : ARummage.Failures()) {
    result.emplace_back(failure.Path, failure.Error);
  }
  return result;
}

TEST_F(RummageTree, FailuresNameTheStartDirectoryThatCouldNotBeSearched) {
  TRummage rummage(nullptr);
  rummage.SetFileName("*");
  rummage.SetSearchSubDirs(true);
  // The path is expected exactly as it was set, trailing slash included. loop/a.txt passes through
  // the link to the root and ends at a regular file, so its error is ENOTDIR and not ENOENT.
  const std::pair<std::string, int> rows[] = {
      {P("missing"), ENOENT}, {P("missing/"), ENOENT}, {P("a.txt"), ENOTDIR},
      {P("a.txt/"), ENOTDIR}, {P("dangling"), ENOENT}, {P("loop/a.txt"), ENOTDIR},
  };
  for (const auto& [start, error] : rows) {
    SCOPED_TRACE(start);
    rummage.SetSearchDrive(start);
    rummage.Execute();
    EXPECT_EQ(rummage.Count(), 0);
    EXPECT_EQ(FailuresOf(rummage), (std::vector<std::pair<std::string, int>>{{start, error}}));
  }
  // Nothing that matches, hidden directories and links are no failure; each Execute starts
  // the record afresh.
  rummage.SetSearchDrive(tree.Root());
  rummage.SetFileName("*.none");
  rummage.Execute();
  EXPECT_EQ(rummage.Count(), 0);
  EXPECT_TRUE(rummage.Failures().empty());
}

// The tree searched whole for "*", the system calls through a fake.
class RummageTreeFaults : public RummageTree {
 protected:
  void SetUp() override {
    RummageTree::SetUp();
    SetSysCalls(rummage, &calls);
    rummage.SetSearchDrive(tree.Root());
    rummage.SetFileName("*");
    rummage.SetSearchSubDirs(true);
  }
  // Where the start directory's listing has the entry AName: the walk enters its
  // subdirectories in that order.
  std::ptrdiff_t ListedAt(const std::string& AName) const {
    const auto entries = ReadDir(tree.Root());
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& AEntry) { return AEntry.first == AName; }) -
           entries.begin();
  }

  // Declared before rummage, which is given its address, so it is destroyed after rummage.
  TFakeSysCalls calls;
  TRummage rummage{nullptr};
};

TEST_F(RummageTreeFaults, FailuresNameEachDirectoryBelowThatCouldNotBeReadInTheWalksOrder) {
  const std::string deep = NormalPath(P("sub1/deep"));
  calls.Fail(TCallKind::kOpenAt, deep, 0, -EACCES);
  // Every read of sub2 fails: a reader late with its read leaves the directory to the walk,
  // whose read of it must fail alike.
  calls.Fail(TCallKind::kGetDents64, NormalPath(P("sub2")), 0, -EIO);
  rummage.Execute();
  std::vector<std::pair<std::string, int>> expected = {{P("sub1/deep"), EACCES}, {P("sub2"), EIO}};
  if (ListedAt("sub2") < ListedAt("sub1")) std::swap(expected[0], expected[1]);
  EXPECT_EQ(FailuresOf(rummage), expected);
  const TPaths found = ListOf(*rummage.Files());
  for (const std::string& path : found) {
    EXPECT_NE(path.rfind(P("sub1/deep/"), 0), 0u) << path;
    EXPECT_NE(path.rfind(P("sub2/"), 0), 0u) << path;
  }

  // A directory listed, then removed before the walk came to it.
  calls.ClearFaults();
  calls.ResetCounts();
  calls.Hook = [&](const TCall& ACall) {
    if (ACall.Kind == TCallKind::kOpenAt && ACall.Dir == deep && ACall.Nth == 1) {
      EXPECT_TRUE(RemoveTree(P("sub1/deep")));
    }
    return 0;
  };
  rummage.Execute();
  EXPECT_EQ(FailuresOf(rummage),
            (std::vector<std::pair<std::string, int>>{{P("sub1/deep"), ENOENT}}));
}

TEST_F(RummageTreeFaults, AfterAnExceptionFailuresHoldWhatTheWalkMetUntilThen) {
  // Every subdirectory of the start fails but sub2, whose second file the list refuses.
  for (const char* dir : {"sub1", "match.txt"}) {
    calls.Fail(TCallKind::kOpenAt, NormalPath(P(dir)), 0, -EACCES);
  }
  // This first run has no capacity limit. It shows both failures in walk order and how many files
  // are stored in all.
  rummage.Execute();
  const auto all = FailuresOf(rummage);  // in the walk's order
  ASSERT_EQ(all.size(), 2u);
  // With the other subdirectories failing, hidden ones skipped and links not entered, sub2 alone
  // adds files after the root's own. The root stores 8 and sub2 adds 2, so Count is 10 and this is
  // 8.
  const int32_t beforeSub2 = rummage.Count() - 2;
  std::vector<std::pair<std::string, int>> before;  // those met before sub2
  for (const auto& failure : all) {
    const std::string name = failure.first.substr(failure.first.rfind('/') + 1);
    // The exception ends the walk inside sub2, so a directory listed later is not reached. With
    // the order sub1, sub2, match.txt only the failure of sub1 remains.
    if (ListedAt(name) < ListedAt("sub2")) before.push_back(failure);
  }

  // Room for one file more than the root gives: with 8 before sub2 the limit is 9, so the first
  // file of sub2 fits and the second raises.
  rummage.Files()->SetCapacityLimit(beforeSub2 + 1);
  EXPECT_THROW(rummage.Execute(), EListError);
  EXPECT_EQ(FailuresOf(rummage), before);
}

TEST_F(RummageTree, StartDirectoryThatIsALinkToADirectoryIsSearched) {
  // Links stay unentered only when the walk meets them. One given as the start is followed, and
  // the stored path keeps the link's name instead of sub1.
  EXPECT_EQ(Search(P("dirlink.txt"), "*.txt", false), TPaths{P("dirlink.txt/x.txt")});
}

TEST_F(RummageTree, SpecificationHoldingASeparatorMatchesNothing) {
  // sub1/x.txt does exist, but the specification is compared with single names, and none of those
  // holds a separator.
  EXPECT_EQ(Search(tree.Root(), "sub1/x.txt", true), TPaths{});
  EXPECT_EQ(Search(tree.Root(), "", true), TPaths{});
}

// A NUL byte ends a path at the system: a start directory holding one would be listed cut at
// the NUL, and its files stored under a path that names no file.
TEST_F(RummageTree, ANulByteInTheStartDirectoryOrTheSpecificationMatchesNothing) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL and what follows it; a plain literal would be cut there when turned
  // into a string, and the rows would test ordinary names.
  const std::pair<std::string, std::string> rows[] = {
      {P("sub1") + "\0/missing"s, "*"}, {P("sub1") + "\0"s, "*.txt"},
      {tree.Root() + "\0/sub1"s, "*"},  {tree.Root(), "*\0"s},
      {tree.Root(), "a.txt\0"s},        {tree.Root(), "\0a.txt"s},
  };
  for (const auto& [start, spec] : rows) {
    SCOPED_TRACE(testing::PrintToString(start) + " " + testing::PrintToString(spec));
    for (const bool subDirs : {false, true}) {
      const TPaths found = Search(start, spec, subDirs);
      for (const std::string& path : found) {
        struct stat info {};
        EXPECT_EQ(path.find('\0'), std::string::npos) << testing::PrintToString(path);
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << testing::PrintToString(path);
      }
      EXPECT_EQ(found, TPaths{});
    }
  }
}

TEST(RummageRoot, RootDirectoryIsJoinedWithASingleSeparator) {
  // What "/" holds that is not a directory (on most systems links such as /bin or /vmlinuz).
  TPaths expected;
  for (const auto& [name, type] : ReadDir("/")) {
    struct stat status {};
    // Some file systems leave the entry type unknown, and then lstat decides. It does not follow
    // links, so a link to a directory still counts as something to list.
    const bool directory =
        type == DT_UNKNOWN ? lstat(("/" + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode)
                           : type == DT_DIR;
    if (!directory) expected.push_back("/" + name);
  }
  if (expected.empty()) GTEST_SKIP() << "/ holds nothing but directories here";
  EXPECT_EQ(Search("/", "*", false), expected);
}

TEST(RummageWalk, ASpecificationWithoutWildcardsIsFoundInEveryDirectoryThatHoldsIt) {
  TTempTree tree;
  for (const char* name : {"same.txt", "one/same.txt", "one/other.txt", "one/deep/same.txt",
                           "two/SAME.TXT", "three/nothing.dat", "same.txt.bak"}) {
    tree.File(name);
  }
  // The whole name has to fit, without regard to case: two/SAME.TXT is found, same.txt.bak is not.
  TPaths found = Search(tree.Root(), "same.txt", true);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (TPaths{tree.Path("one/deep/same.txt"), tree.Path("one/same.txt"),
                           tree.Path("same.txt"), tree.Path("two/SAME.TXT")}));
  EXPECT_EQ(Search(tree.Root(), "same.txt", false), TPaths{tree.Path("same.txt")});
}

#endif

TEST(RummageLifecycle, NewComponentIsEmptyAndSecondExecuteReplacesTheFirst) {
  TTempTree tree;
  tree.File("one.txt");
  tree.File("two/two.txt");
  TComponent owner(nullptr);
  auto* rummage = new TRummage(&owner);  // freed by its owner
  EXPECT_EQ(rummage->Count(), 0);
  EXPECT_EQ(rummage->Files()->Count(), 0);
  EXPECT_FALSE(rummage->Sort());
  EXPECT_FALSE(rummage->SearchSubDirs());
  EXPECT_EQ(rummage->FileName(), "");
  EXPECT_EQ(rummage->SearchDrive(), "");
  EXPECT_EQ(owner.ComponentCount(), 1);

  rummage->SetSearchDrive(tree.Root());
  rummage->SetFileName("*.txt");
  rummage->SetSearchSubDirs(true);
  rummage->Execute();
  EXPECT_EQ(rummage->Count(), 2);
  rummage->SetSearchSubDirs(false);
  // Results are replaced, not added: keeping the 2 earlier paths would make 3 here instead of 1.
  rummage->Execute();
  EXPECT_EQ(ListOf(*rummage->Files()), TPaths{tree.Path("one.txt")});
  EXPECT_EQ(rummage->Count(), 1);
}

#if !defined(_WIN32)  // case twins need a file system that tells case apart
TEST(RummageSorted, PathsAreInCaseInsensitiveOrderWithCaseTwinsSideBySide) {
  TTempTree tree;
  for (const char* name : {"readme", "README", "b.txt", "A.txt", "z/y", "Z_"}) tree.File(name);
  const TPaths found = Search(tree.Root(), "*", true, true);
  // Without case, z/y and Z_ tie on the first letter, and '/' (47) is below '_' (95). README and
  // readme tie completely, and the upper-case one is expected first.
  TPaths expected = {tree.Path("A.txt"),  tree.Path("b.txt"), tree.Path("README"),
                     tree.Path("readme"), tree.Path("z/y"),   tree.Path("Z_")};
  EXPECT_EQ(found, expected);
  // The case twins compare as equal, which is_sorted accepts, so this checks the case-insensitive
  // order alone.
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                             [](const auto& a, const auto& b) { return CompareText(a, b) < 0; }));
}
#endif

TEST(RummageSorted, ChangingSortAfterASearchLeavesFilesUntilTheNextExecute) {
  TTempTree tree;
  for (const char* name : {"b", "a", "c"}) tree.File(name);
  TRummage rummage(nullptr);
  rummage.SetSearchDrive(tree.Root());
  rummage.SetFileName("*");
  rummage.SetSort(true);
  rummage.Execute();
  const TPaths sorted = ListOf(*rummage.Files());
  rummage.SetSort(false);
  EXPECT_EQ(ListOf(*rummage.Files()), sorted);
  EXPECT_TRUE(rummage.Files()->Sorted());
  // The list takes over the Sort setting during a search, so Sorted turns false only now.
  rummage.Execute();
  EXPECT_FALSE(rummage.Files()->Sorted());
}

TEST(RummageErrors, ListRefusingAnEntryLeavesFilesAsAddedAndCountUnchanged) {
  TTempTree tree;
  for (int i = 0; i < 10; ++i) tree.File(std::string("f").append(std::to_string(i)));
  TRummage rummage(nullptr);
  rummage.SetSearchDrive(tree.Root());
  rummage.SetFileName("f1");
  rummage.Execute();
  ASSERT_EQ(rummage.Count(), 1);

  rummage.SetFileName("*");
  rummage.Files()->SetCapacityLimit(4);
  try {
    rummage.Execute();
    FAIL() << "Execute should have raised";
  } catch (const EListError& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds");
  }
  EXPECT_EQ(rummage.Files()->Count(), 4);
  EXPECT_EQ(rummage.Count(), 1);

  rummage.Files()->SetCapacityLimit(1000);
  rummage.Execute();
  EXPECT_EQ(rummage.Count(), 10);
}

#if !defined(_WIN32)
TEST(AddBackslash, AppendsOneSeparatorUnlessThereIsOneOrThePathIsEmpty) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"/", "/"}, {"a", "a/"}, {"a/", "a/"}, {"a//", "a//"}, {"/srv/data", "/srv/data/"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(AddBackslash(path), expected) << path;
}

#endif

}  // namespace
