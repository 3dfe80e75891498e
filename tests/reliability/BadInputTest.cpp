// Specifications and start directories of every shape, through the component and through the
// command-line front end: none crashes or hangs, and each gives what the matching rules say.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "search/Rummage.h"
#include "tests/reliability/Isolated.h"
#include "tests/reliability/SearchResult.h"
#include "tests/support/TempTree.h"

namespace {

// Sorted, for comparing sets of paths.
TPaths Sorted(TPaths APaths) {
  std::sort(APaths.begin(), APaths.end());
  return APaths;
}

// What the command-line front end says on standard error after the search of ASpec in ADir from
// the directory ACwd: a line for each directory the component could not read.
std::string UnreadLines(const std::string& ASpec, const std::string& ADir, bool ASubDirs,
                        const std::string& ACwd) {
  char* saved = getcwd(nullptr, 0);
  EXPECT_EQ(chdir(ACwd.c_str()), 0);
  TRummage rummage(nullptr);
  rummage.SetFileName(ASpec);
  rummage.SetSearchDrive(ADir);
  rummage.SetSearchSubDirs(ASubDirs);
  rummage.Execute();
  EXPECT_EQ(chdir(saved), 0);
  free(saved);
  std::string lines;
  for (const TSearchFailure& failure : rummage.Failures()) {
    lines += "rummage: " + failure.Path + ": " + std::strerror(failure.Error) + "\n";
  }
  return lines;
}

// Runs the command-line front end on ASpec and ADir (recursive, NUL-terminated output) in the
// directory ACwd; checks that it named on standard error exactly the directories the component
// could not read, with the exit status that goes with it, and returns the paths it wrote, sorted.
TPaths SearchWithCli(const std::string& ASpec, const std::string& ADir, bool ASubDirs,
                     const std::string& ACwd) {
  std::vector<std::string> argv{RUMMAGE_CLI, "-0"};
  if (ASubDirs) argv.emplace_back("-r");
  argv.insert(argv.end(), {"--", ASpec, ADir});
  const TProgramRun run = RunProgram(argv, [&] {
    if (chdir(ACwd.c_str()) != 0) _exit(126);
  });
  const std::string unread = UnreadLines(ASpec, ADir, ASubDirs, ACwd);
  EXPECT_EQ(run.Status, unread.empty() ? 0 : 1) << run.Err;
  EXPECT_EQ(run.Err, unread);
  return Sorted(SplitPaths(run.Out));
}

// Searches ASpec from ADir in the directory ACwd, with the component.
TPaths SearchIn(const std::string& ACwd, const std::string& ASpec, const std::string& ADir,
                bool ASubDirs) {
  char* saved = getcwd(nullptr, 0);
  EXPECT_EQ(chdir(ACwd.c_str()), 0);
  TPaths found = Search(ADir, ASpec, ASubDirs);
  EXPECT_EQ(chdir(saved), 0);
  free(saved);
  return Sorted(found);
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file :
         {"a.txt", "b.dat", "   ", "a b", "tab\there", "\001ctl", "\xff.bin", "\xc3x",
          "\xc3\xa9.txt", "README", "dot.", "sub/inner.txt", "ctl\002dir/f", "\xfe\xfd/g"}) {
      tree.File(file);
    }
    ASSERT_EQ(mkfifo(tree.Path("fifo").c_str(), 0644), 0);
    tree.Link("dangling", "nowhere");
    tree.Link("loop", "loop");
  }

  // The paths of ANames below the fixture, sorted.
  TPaths Paths(std::initializer_list<std::string> ANames) const {
    TPaths result;
    for (const auto& name : ANames) result.push_back(tree.Path(name));
    return Sorted(result);
  }

  TTempTree tree;
};

TEST_F(BadInput, SpecificationsOfEveryShapeMatchWhatTheRulesSay) {
  const TPaths everything =
      Paths({"a.txt", "b.dat", "   ", "a b", "tab\there", "\001ctl", "\xff.bin", "\xc3x",
             "\xc3\xa9.txt", "README", "dot.", "sub/inner.txt", "ctl\002dir/f", "\xfe\xfd/g",
             "fifo", "dangling", "loop"});
  struct TCase {
    std::string Spec;
    TPaths Expected;
  };
  const TCase cases[] = {
      {"", {}},
      {"   ", Paths({"   "})},
      {" ", {}},
      {std::string(100000, '*'), everything},
      // A run of "?" at the end also matches fewer characters: every name is long enough.
      {std::string(100000, '?'), everything},
      {std::string(100000, 'a'), {}},
      {std::string(50000, '*') + std::string(50000, '?') + ".txt",
       Paths({"a.txt", "\xc3\xa9.txt", "sub/inner.txt"})},
      {"tab\there", Paths({"tab\there"})},
      {"\x01*", Paths({"\001ctl"})},
      {"\t*", {}},
      {"\x7f*", {}},
      // An invalid byte is a character of its own: it matches only itself, and "?" after a
      // lone lead byte does not take the valid sequence that begins with the same byte.
      {"\xff*", Paths({"\xff.bin"})},
      {"\xc3?", Paths({"\xc3x"})},
      {"\xc3\xa9*", Paths({"\xc3\xa9.txt"})},
      {"\xc3\x89*", Paths({"\xc3\xa9.txt"})},  // "É*": letters match regardless of case
      {"?.txt", Paths({"a.txt", "\xc3\xa9.txt"})},
      {"readme", Paths({"README"})},
      {"*.", Paths({"   ", "a b", "tab\there", "\001ctl", "\xc3x", "README", "dot.", "fifo",
                    "dangling", "loop", "ctl\002dir/f", "\xfe\xfd/g"})},
      {"sub/inner.txt", {}},
      {"/", {}},
      {"*/", {}},
      {"/*", {}},
      {"*/*", {}},
  };
  for (const auto& [spec, expected] : cases) {
    SCOPED_TRACE(spec.size() > 40
                     ? spec.substr(0, 40) + "... (" + std::to_string(spec.size()) + " bytes)"
                     : "'" + spec + "'");
    EXPECT_EQ(Sorted(Search(tree.Root(), spec, true)), expected);
    EXPECT_EQ(SearchWithCli(spec, tree.Root(), true, "/"), expected);
  }
}

TEST_F(BadInput, StartDirectoriesOfEveryShapeGiveWhatTheyHold) {
  struct TCase {
    std::string Cwd;  // below the fixture
    std::string Dir;
    TPaths Expected;
  };
  const TCase cases[] = {
      {"sub", "", {"inner.txt"}},
      {"sub", ".", {"./inner.txt"}},
      {"", "   ", {}},  // a file
      {"", "   /", {}},
      {"", "b.dat", {}},
      {"", "fifo", {}},  // must not block on opening it
      {"", "fifo/", {}},
      {"", "dangling", {}},
      {"", "loop", {}},
      {"", "missing", {}},
      {"", std::string(100000, 'x'), {}},
      {"", "ctl\002dir", {"ctl\002dir/f"}},
      {"", "\xfe\xfd", {"\xfe\xfd/g"}},
      {"", "\xfe\xfd/", {"\xfe\xfd/g"}},
      {"", "\xfe", {}},
  };
  for (const auto& [cwd, dir, expected] : cases) {
    SCOPED_TRACE(dir.size() > 40 ? std::to_string(dir.size()) + " bytes" : "'" + dir + "'");
    const std::string where = tree.Path(cwd);
    EXPECT_EQ(SearchIn(where, "*", dir, true), Sorted(expected));
    EXPECT_EQ(SearchWithCli("*", dir, true, where), Sorted(expected));
  }
}

TEST(BadInputRoot, RootDirectoryListsItsFilesJoinedWithOneSeparator) {
  // The files of "/" in the order the system lists them; links count as files.
  TPaths expected;
  DIR* dir = opendir("/");
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    struct stat info {};
    const std::string path = std::string("/") + entry->d_name;
    if (lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) expected.push_back(path);
  }
  closedir(dir);
  EXPECT_EQ(Search("/", "*", false), expected);
  EXPECT_EQ(SearchWithCli("*", "/", false, "/"), Sorted(expected));
}

}  // namespace
