#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "cli/Options.h"
#include "tests/support/TempTree.h"

#if !defined(_WIN32)
#include "tests/support/DeepTree.h"
#endif

namespace {

#if !defined(_WIN32)  // runs the program with fork and exec; CliWin32Test.cpp does it on Windows
// What a run of the program gave.
struct TRun {
  int Status = -1;  // exit status, or -1 when it did not exit normally
  std::string Out;  // standard output, byte for byte
  std::string Err;  // standard error
};

// Reads AFd to its end.
std::string Drain(int AFd) {
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = read(AFd, buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  return result;
}

// Runs the program with AArgs; its standard output goes to AOutFile when given, else is read.
TRun RunCli(const std::vector<std::string>& AArgs, const char* AOutFile = nullptr) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (AOutFile != nullptr) {
      const int fd = open(AOutFile, O_WRONLY);
      dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv{const_cast<char*>(RUMMAGE_CLI)};
    for (const auto& arg : AArgs) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  TRun run;
  run.Out = Drain(out[0]);
  run.Err = Drain(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

#endif

TEST(CliOptions, OptionsComeBeforeOperandsInAnyOrder) {
  struct TCase {
    std::vector<std::string> Args;
    bool Recursive, Sort, Null, Count;
    std::string Spec, Dir;
  };
  const TCase cases[] = {
      {{"*.txt"}, false, false, false, false, "*.txt", ""},
      {{"-r", "*.txt", "/srv"}, true, false, false, false, "*.txt", "/srv"},
      {{"-s", "-r", "-0", "-c", "a", "b"}, true, true, true, true, "a", "b"},
      {{"-rs0c", "a"}, true, true, true, true, "a", ""},
      {{"--recursive", "--sort", "--null", "--count", "a"}, true, true, true, true, "a", ""},
      {{"--", "-r", "-s"}, false, false, false, false, "-r", "-s"},
      {{"-r", "--", "--", "d"}, true, false, false, false, "--", "d"},
      {{"a", "-r"}, false, false, false, false, "a", "-r"},
      {{"-", "-"}, false, false, false, false, "-", "-"},
      {{""}, false, false, false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const TParseResult result = ParseCommandLine(c.Args);
    ASSERT_TRUE(result.Options) << result.Error;
    EXPECT_EQ(result.Options->Recursive, c.Recursive);
    EXPECT_EQ(result.Options->Sort, c.Sort);
    EXPECT_EQ(result.Options->Null, c.Null);
    EXPECT_EQ(result.Options->CountOnly, c.Count);
    EXPECT_EQ(result.Options->FileSpec, c.Spec);
    EXPECT_EQ(result.Options->StartDir, c.Dir);
  }
}

TEST(CliOptions, UnusableCommandLinesAreRefusedWithTheReason) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "missing FILESPEC"},
      {{"-r"}, "missing FILESPEC"},
      {{"a", "b", "c"}, "too many operands: 'c'"},
      {{"-x", "a"}, "unknown option '-x'"},
      {{"-rx", "a"}, "unknown option '-x'"},
      {{"--frobnicate", "a"}, "unknown option '--frobnicate'"},
  };
  for (const auto& [args, error] : cases) {
    const TParseResult result = ParseCommandLine(args);
    EXPECT_FALSE(result.Options) << ::testing::PrintToString(args);
    EXPECT_EQ(result.Error, error);
  }
}

#if !defined(_WIN32)
class CliRun : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.File("a.txt");
    tree.File("sub/B.txt");
    tree.File("sub/line\nbreak.txt");
    tree.File("c.dat");
  }
  TTempTree tree;
};

TEST_F(CliRun, PrintsEveryPathWithItsTerminatorAndExitsZero) {
  const TRun run = RunCli({"-s", "-r", "*.txt", tree.Root()});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out, tree.Path("a.txt") + "\n" + tree.Path("sub/B.txt") + "\n" +
                         tree.Path("sub/line\nbreak.txt") + "\n");
  EXPECT_EQ(run.Err, "");

  const TRun nul = RunCli({"-s", "-0", "-r", "*.txt", tree.Root() + "/"});
  EXPECT_EQ(nul.Status, 0);
  EXPECT_EQ(nul.Out, tree.Path("a.txt") + '\0' + tree.Path("sub/B.txt") + '\0' +
                         tree.Path("sub/line\nbreak.txt") + '\0');
}

// Paths longer than the blocks the output is gathered in, among many short ones, come out whole
// and in order.
TEST(CliOutput, LongAndManyPathsAreWrittenWhole) {
  TTempTree tree;
  constexpr std::size_t kLevels = 280;  // 255-byte names: the deepest paths pass 70,000 bytes
  std::string expected;
  std::string path = tree.Root();
  BuildChain(
      tree.Root(), kLevels,
      [](std::size_t ALevel) { return std::string(250, 'n') + std::to_string(10000 + ALevel); },
      [&](int AFd, std::size_t ALevel) {
        path += "/" + std::string(250, 'n') + std::to_string(10000 + ALevel);
        MakeFileAt(AFd, "f");
        MakeFileAt(AFd, "g");
        for (const auto& entry : ListAt(AFd)) {
          if (!entry.IsDir) expected += path + "/" + entry.Name + "\n";
        }
      });
  const TRun run = RunCli({"-r", "*", tree.Root()});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_GT(path.size(), std::size_t{70000});
  EXPECT_EQ(run.Out.size(), expected.size());
  EXPECT_TRUE(run.Out == expected);
}

TEST_F(CliRun, CountAndEmptyResultsAreSuccesses) {
  EXPECT_EQ(RunCli({"-c", "-r", "*.txt", tree.Root()}).Out, "3\n");
  EXPECT_EQ(RunCli({"-c", "*.txt", tree.Root()}).Out, "1\n");
  const TRun none = RunCli({"*.none", tree.Path("missing")});
  EXPECT_EQ(none.Status, 0);
  EXPECT_EQ(none.Out, "");
  EXPECT_EQ(RunCli({"", tree.Root()}).Status, 0);
}

TEST_F(CliRun, UsageErrorsExitTwoWithTheUsageOnStandardError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a", "b", "c"}, {"--bogus", "a"}}) {
    const TRun run = RunCli(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("usage: rummage "), std::string::npos) << run.Err;
  }
}

TEST_F(CliRun, HelpAndVersionExitZero) {
  const TRun help = RunCli({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("usage: rummage ", 0), 0u);
  const TRun version = RunCli({"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out.rfind("rummage ", 0), 0u);
}

TEST_F(CliRun, OutputThatCannotBeWrittenIsAnError) {
  const TRun full = RunCli({"-r", "*", tree.Root()}, "/dev/full");
  EXPECT_EQ(full.Status, 1);
  EXPECT_EQ(full.Err.rfind("rummage: write error: ", 0), 0u) << full.Err;
}

#endif

}  // namespace
