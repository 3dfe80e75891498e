// The command-line front end with too little memory for its result: it must say so on stderr
// and exit 1, and never print a partial list as if it were the whole. The memory is limited
// with RLIMIT_AS, which the sanitizers cannot run under (label no-sanitizer).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "tests/reliability/Isolated.h"
#include "tests/support/DeepTree.h"
#include "tests/support/TempTree.h"

namespace {

constexpr rlim_t kMiB = 1 << 20;

// Runs the front end with AArgs under an address-space limit of ALimit bytes (0: none).
TProgramRun RunCli(std::vector<std::string> AArgs, rlim_t ALimit) {
  AArgs.insert(AArgs.begin(), RUMMAGE_CLI);
  return RunWithAddressSpace(AArgs, ALimit);
}

TEST(CliMemory, TooLittleMemoryForTheResultIsAnErrorWithoutOutput) {
  // 4,000 files whose paths are 5 to 15 KiB long (255-byte names, 60 levels): a result of some
  // 40 MiB, made in a moment.
  TTempTree tree;
  constexpr std::size_t kLevels = 60;
  constexpr int kFilesPerLevel = 100;
  BuildChain(
      tree.Root(), kLevels,
      [](std::size_t ALevel) { return std::string(250, 'n') + std::to_string(10000 + ALevel); },
      [](int AFd, std::size_t ALevel) {
        if (ALevel <= 20) return;
        for (int i = 0; i < kFilesPerLevel; ++i)
          MakeFileAt(AFd, std::string("f").append(std::to_string(i)));
      });
  const TProgramRun whole = RunCli({"-c", "-r", "*", tree.Root()}, 0);
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  ASSERT_EQ(whole.Out, "4000\n");

  // The least address space in which the program searches an empty directory, to the MiB.
  TTempTree empty;
  rlim_t low = 1, high = 4096;  // in MiB: fails at low, succeeds at high
  ASSERT_EQ(RunCli({"-c", "*", empty.Root()}, high * kMiB).Status, 0);
  while (high - low > 1) {
    const rlim_t middle = (low + high) / 2;
    (RunCli({"-c", "*", empty.Root()}, middle * kMiB).Status == 0 ? high : low) = middle;
  }
  // Room for the walk, not for the result.
  const rlim_t limit = (high + 16) * kMiB;

  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-r"}, {"-r", "-s"}, {"-r", "-c"}, {"-r", "-0"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"*", tree.Root()});
    SCOPED_TRACE(options.size() == 1 ? options[0] : options[0] + " " + options[1]);
    const TProgramRun run = RunCli(args, limit);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.size(), 0u);
    EXPECT_EQ(run.Err, "rummage: out of memory\n");
  }
}

}  // namespace
