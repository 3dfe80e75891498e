#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/Run.h"
#include "tests/support/TempTree.h"

#if !defined(_WIN32)
#include "tests/support/DeepTree.h"
#endif

namespace {

#if !defined(_WIN32)  // runs the program with fork and exec; CliWin32Test.cpp does it on Windows
// What a run of the program gave.
struct TRun {
  int Status = -1;  // exit status, or -1 when it did not exit normally
  int Signal = 0;   // the signal that ended it, or 0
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

// How the program's standard output is set up.
struct TOutput {
  int Fd = -1;                        // the descriptor it writes to; -1: a pipe that is read
  bool IgnoringPipeSignal = false;    // started with SIGPIPE ignored, as some parents leave it
  bool Unprivileged = false;          // run as the user nobody when the tests run as root, since
                                      // permissions do not stop the superuser
  std::string Program = RUMMAGE_CLI;  // the program run
};

constexpr uid_t kNobody = 65534;  // the unprivileged user and group of Debian
constexpr int kNotStarted = 126;  // the child's status when it could not become that user

// Runs the program with AArgs, its standard output as AOutput says.
TRun RunCli(const std::vector<std::string>& AArgs, TOutput AOutput) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(AOutput.Fd >= 0 ? AOutput.Fd : out[1], 1);
    dup2(err[1], 2);
    if (AOutput.IgnoringPipeSignal) std::signal(SIGPIPE, SIG_IGN);
    if (AOutput.Unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
         setresuid(kNobody, kNobody, kNobody) != 0)) {
      _exit(kNotStarted);
    }
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv{AOutput.Program.data()};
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
  run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

// Runs the program with AArgs; its standard output goes to AOutFile when given, else is read.
TRun RunCli(const std::vector<std::string>& AArgs, const char* AOutFile = nullptr) {
  if (AOutFile == nullptr) return RunCli(AArgs, TOutput{});
  const int fd = open(AOutFile, O_WRONLY | O_CLOEXEC);
  TRun run = RunCli(AArgs, TOutput{fd});
  close(fd);
  return run;
}

#endif

TEST(CliOptions, OptionsComeBeforeBetweenOrAfterTheOperandsUntilDoubleDash) {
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
      {{"a", "-r"}, true, false, false, false, "a", ""},
      {{"*.txt", "-r"}, true, false, false, false, "*.txt", ""},
      {{"*.txt", "-r", "/srv", "-s"}, true, true, false, false, "*.txt", "/srv"},
      {{"a", "-c", "b", "--null"}, false, false, true, true, "a", "b"},
      {{"a", "--", "-r"}, false, false, false, false, "a", "-r"},
      {{"-s", "a", "--", "-r"}, false, true, false, false, "a", "-r"},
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

TEST(CliOptions, TheThreadCountIsAWholeNumberOfAtLeastOneInEveryForm) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"a"}, 0},
      {{"-j", "4", "a"}, 4},
      {{"-j4", "a"}, 4},
      {{"--threads", "3", "a"}, 3},
      {{"--threads=2", "a"}, 2},
      {{"-j", "1", "a"}, 1},
      {{"-j", "300", "a"}, 300},
      {{"a", "-j", "8"}, 8},
      {{"-j", "2", "-j", "5", "a"}, 5},
  };
  for (const auto& [args, threads] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const TParseResult result = ParseCommandLine(args);
    ASSERT_TRUE(result.Options) << result.Error;
    EXPECT_EQ(result.Options->Threads, threads);
    EXPECT_EQ(result.Options->FileSpec, "a");
    EXPECT_EQ(result.Options->StartDir, "");
  }
  // Last among combined short options, the rest of the argument or the next one is the count.
  const TParseResult combined = ParseCommandLine({"-rj2", "a", "d"});
  ASSERT_TRUE(combined.Options) << combined.Error;
  EXPECT_TRUE(combined.Options->Recursive);
  EXPECT_EQ(combined.Options->Threads, 2);
  EXPECT_EQ(combined.Options->StartDir, "d");
  const TParseResult apart = ParseCommandLine({"-sj", "6", "a"});
  ASSERT_TRUE(apart.Options) << apart.Error;
  EXPECT_TRUE(apart.Options->Sort);
  EXPECT_EQ(apart.Options->Threads, 6);
}

TEST(CliOptions, UnusableCommandLinesAreRefusedWithTheReason) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "missing FILESPEC"},
      {{"-r"}, "missing FILESPEC"},
      {{"a", "b", "c"}, "too many operands: 'c'"},
      {{"-x", "a"}, "unknown option '-x'"},
      {{"-rx", "a"}, "unknown option '-x'"},
      {{"a", "-x"}, "unknown option '-x'"},
      {{"-r-", "a"}, "unknown option character '-' in '-r-'"},
      {{"a", "b", "-r", "c"}, "too many operands: 'c'"},
      {{"-j", "0", "a"}, "option '-j' wants a whole number of threads, at least 1, not '0'"},
      {{"-j0", "a"}, "option '-j' wants a whole number of threads, at least 1, not '0'"},
      {{"--threads=0", "a"},
       "option '--threads' wants a whole number of threads, at least 1, not '0'"},
      {{"-j", "x", "a"}, "option '-j' wants a whole number of threads, at least 1, not 'x'"},
      {{"-j", "4x", "a"}, "option '-j' wants a whole number of threads, at least 1, not '4x'"},
      {{"-j", "-1", "a"}, "option '-j' wants a whole number of threads, at least 1, not '-1'"},
      {{"-j", "", "a"}, "option '-j' wants a whole number of threads, at least 1, not ''"},
      {{"--threads=", "a"},
       "option '--threads' wants a whole number of threads, at least 1, not ''"},
      {{"-j", "99999999999", "a"},
       "option '-j' wants a whole number of threads, at least 1, not '99999999999'"},
      {{"a", "-j"}, "option '-j' wants a number of threads"},
      {{"a", "--threads"}, "option '--threads' wants a number of threads"},
      {{"--count=2", "a"}, "unknown option '--count=2'"},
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
  EXPECT_EQ(run.Status, kExitSuccess);
  EXPECT_EQ(run.Out, tree.Path("a.txt") + "\n" + tree.Path("sub/B.txt") + "\n" +
                         tree.Path("sub/line\nbreak.txt") + "\n");
  EXPECT_EQ(run.Err, "");

  const TRun nul = RunCli({"-s", "-0", "-r", "*.txt", tree.Root() + "/"});
  EXPECT_EQ(nul.Status, kExitSuccess);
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
  EXPECT_EQ(run.Status, kExitSuccess);
  EXPECT_EQ(run.Err, "");
  EXPECT_GT(path.size(), std::size_t{70000});
  EXPECT_EQ(run.Out.size(), expected.size());
  EXPECT_TRUE(run.Out == expected);
}

// However many threads read the directories, the paths and their order are the same.
TEST_F(CliRun, EveryThreadCountPrintsTheSamePaths) {
  const TRun alone = RunCli({"-r", "*", tree.Root()});
  EXPECT_EQ(alone.Status, kExitSuccess);
  for (const char* threads : {"1", "2", "3", "8"}) {
    SCOPED_TRACE(threads);
    for (const bool sorted : {false, true}) {
      const TRun run = RunCli({sorted ? "-rs" : "-r", "-j", threads, "*", tree.Root()});
      EXPECT_EQ(run.Status, kExitSuccess);
      EXPECT_EQ(run.Err, "");
      EXPECT_EQ(run.Out, sorted ? RunCli({"-rs", "*", tree.Root()}).Out : alone.Out);
    }
  }
}

TEST_F(CliRun, CountAndEmptyResultsAreSuccesses) {
  EXPECT_EQ(RunCli({"-c", "-r", "*.txt", tree.Root()}).Out, "3\n");
  EXPECT_EQ(RunCli({"-c", "*.txt", tree.Root()}).Out, "1\n");
  const TRun none = RunCli({"-r", "*.none", tree.Root()});
  EXPECT_EQ(none.Status, kExitSuccess);
  EXPECT_EQ(none.Out, "");
  EXPECT_EQ(none.Err, "");
  EXPECT_EQ(RunCli({"", tree.Root()}).Status, kExitSuccess);
}

// A start directory that cannot be searched is named with the reason, and the exit status says
// so; what was found (nothing) is printed as usual.
TEST_F(CliRun, AStartDirectoryThatCannotBeSearchedIsNamedAndExitsOne) {
  const std::pair<std::string, std::string> cases[] = {
      {tree.Path("missing"), "No such file or directory"},
      {tree.Path("a.txt"), "Not a directory"},
      {tree.Path("missing/deeper/"), "No such file or directory"},
  };
  for (const auto& [start, reason] : cases) {
    for (const char* flags : {"-r", "-rc", "-s"}) {
      SCOPED_TRACE(start + " " + flags);
      const TRun run = RunCli({flags, "*", start});
      EXPECT_EQ(run.Status, kExitFailure);
      EXPECT_EQ(run.Out, std::string(flags) == "-rc" ? "0\n" : "");
      // The start directory as it was given.
      EXPECT_EQ(run.Err, "rummage: " + start + ": " + reason + "\n");
    }
  }
}

// Directories below the start that cannot be read are each named, in the walk's order, and
// everything readable is printed all the same.
TEST_F(CliRun, UnreadableDirectoriesBelowTheStartAreNamedAndTheRestIsPrinted) {
  tree.File("locked/hidden.txt");
  tree.File("sub/locked/deep.txt");
  tree.File("sub/open/seen.txt");
  ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
  for (const char* dir : {"sub", "sub/open"}) ASSERT_EQ(chmod(tree.Path(dir).c_str(), 0755), 0);
  for (const char* dir : {"locked", "sub/locked"}) ASSERT_EQ(chmod(tree.Path(dir).c_str(), 0), 0);
  // A copy of the program where that user may run it: the build tree may be closed to it.
  TTempTree bin;
  const std::string program = bin.Path("rummage");
  std::filesystem::copy_file(RUMMAGE_CLI, program);
  ASSERT_EQ(chmod(bin.Root().c_str(), 0755), 0);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const TRun run = RunCli({"-rs", "*.txt", tree.Root()}, TOutput{-1, false, true, program});
  ASSERT_NE(run.Status, kNotStarted) << "could not run as an unprivileged user";
  ASSERT_NE(run.Status, 127) << "the unprivileged user could not run " << program;
  EXPECT_EQ(run.Status, kExitFailure);
  EXPECT_EQ(run.Out, tree.Path("a.txt") + "\n" + tree.Path("sub/B.txt") + "\n" +
                         tree.Path("sub/line\nbreak.txt") + "\n" + tree.Path("sub/open/seen.txt") +
                         "\n");
  // The two directories, in the order the walk met them.
  const std::string first = "rummage: " + tree.Path("locked") + ": Permission denied\n";
  const std::string second = "rummage: " + tree.Path("sub/locked") + ": Permission denied\n";
  EXPECT_TRUE(run.Err == first + second || run.Err == second + first) << run.Err;
  EXPECT_EQ(run.Err.size(), first.size() + second.size()) << run.Err;
}

TEST_F(CliRun, UsageErrorsExitTwoWithTheUsageOnStandardError) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"a", "b", "c"},
                                               {"--bogus", "a"},
                                               {"-j", "0", "*", "."},
                                               {"--threads", "many", "*", "."}}) {
    const TRun run = RunCli(args);
    EXPECT_EQ(run.Status, kExitUsage);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("usage: rummage "), std::string::npos) << run.Err;
  }
}

TEST_F(CliRun, HelpAndVersionExitZero) {
  const TRun help = RunCli({"--help"});
  EXPECT_EQ(help.Status, kExitSuccess);
  EXPECT_EQ(help.Out.rfind("usage: rummage ", 0), 0u);
  const TRun version = RunCli({"--version"});
  EXPECT_EQ(version.Status, kExitSuccess);
  EXPECT_EQ(version.Out.rfind("rummage ", 0), 0u);
}

TEST_F(CliRun, OutputThatCannotBeWrittenIsAnError) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-r", "*", tree.Root()},
                                               {"-c", "*", tree.Root()},
                                               {"--help"},
                                               {"--version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const TRun full = RunCli(args, "/dev/full");
    EXPECT_EQ(full.Status, kExitFailure);
    EXPECT_EQ(full.Err, "rummage: write error: No space left on device\n");
  }
}

// A reader that has gone away ends the program quietly by SIGPIPE, as it does the other
// programs of a pipeline, even when the parent left the signal ignored.
TEST_F(CliRun, AClosedPipeEndsTheProgramQuietlyBySigpipe) {
  for (const bool ignoring : {false, true}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", "*", tree.Root()}, {"--help"}}) {
      SCOPED_TRACE(::testing::PrintToString(args) + (ignoring ? " ignoring SIGPIPE" : ""));
      int closed[2];
      ASSERT_EQ(pipe2(closed, O_CLOEXEC), 0);
      close(closed[0]);  // nobody reads: the first write breaks the pipe
      const TRun run = RunCli(args, TOutput{closed[1], ignoring});
      close(closed[1]);
      EXPECT_EQ(run.Signal, SIGPIPE);
      EXPECT_EQ(run.Err, "");
    }
  }
}

#endif

}  // namespace
