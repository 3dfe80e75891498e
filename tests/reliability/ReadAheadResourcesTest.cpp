// What the read-ahead may take of the process: never a directory that the walk alone would find.
// A process that has all but a few descriptors open, or little address space, finds with any
// number of threads exactly what one thread finds; and the reader threads never use the C
// library's allocator, which would give each of them an arena of its own. Address-space limits
// and the allocator's own accounting are not what they are under the sanitizers (label
// no-sanitizer).

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ThreadCount.h"
#include "search/Rummage.h"
#include "tests/reliability/Isolated.h"
#include "tests/reliability/SearchResult.h"
#include "tests/support/TempTree.h"

namespace {

constexpr rlim_t kMiB = 1 << 20;

// A tree of some 9,000 files in 300 directories, three levels deep.
void MakeTree(TTempTree& ATree) {
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 7; ++b) {
      for (int c = 0; c < 7; ++c) {
        const std::string dir =
            "d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" + std::to_string(c);
        for (int file = 0; file < 30; ++file) ATree.File(dir + "/file" + std::to_string(file));
      }
    }
  }
}

// The threads to try: two, eight and the default.
std::vector<int> ThreadCounts() { return {2, 8, DefaultThreadCount()}; }

TEST(ReadAheadResources, WithFewDescriptorsFreeEveryThreadCountFindsWhatOneFinds) {
  TTempTree tree;
  MakeTree(tree);
  const std::string alone = JoinWhole(SearchWhole(tree.Root(), 1));
  ASSERT_GT(SplitPaths(alone).size(), 8000u);
  for (const int free : {2, 8, 32}) {
    for (const int threads : ThreadCounts()) {
      SCOPED_TRACE(std::to_string(free) + " descriptors free, " + std::to_string(threads) +
                   " threads");
      const TChildResult child = RunInChild([&] {
        SetLimit(RLIMIT_NOFILE, 1024);
        LeaveFree(free);
        return JoinWhole(SearchWhole(tree.Root(), threads));
      });
      ASSERT_EQ(child.Status, 0) << child.Output;
      EXPECT_EQ(DescribeDifference(SplitPaths(child.Output), SplitPaths(alone)), "");
    }
  }
}

// Runs the front end with AArgs under an address-space limit of ALimit bytes (0: none).
TProgramRun RunCli(std::vector<std::string> AArgs, rlim_t ALimit) {
  AArgs.insert(AArgs.begin(), RUMMAGE_CLI);
  return RunWithAddressSpace(AArgs, ALimit);
}

TEST(ReadAheadResources, AFewMiBOfAddressSpaceBeyondWhatOneThreadNeedsAreEnough) {
  TTempTree tree;
  MakeTree(tree);
  const std::vector<std::string> alone = {"-j", "1", "-rc", "*", tree.Root()};
  const TProgramRun whole = RunCli(alone, 0);
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  // The least address space in which one thread finds everything, to the MiB.
  rlim_t low = 1, high = 4096;  // in MiB: fails at low, succeeds at high
  ASSERT_EQ(RunCli(alone, high * kMiB).Out, whole.Out);
  while (high - low > 1) {
    const rlim_t middle = (low + high) / 2;
    const TProgramRun run = RunCli(alone, middle * kMiB);
    (run.Status == 0 && run.Out == whole.Out ? high : low) = middle;
  }
  for (const int threads : ThreadCounts()) {
    SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(high + 8) + " MiB");
    const TProgramRun run =
        RunCli({"-j", std::to_string(threads), "-rc", "*", tree.Root()}, (high + 8) * kMiB);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, whole.Out);
  }
}

// The heaps the C library's allocator has: the main arena and one for each arena made since
// (malloc_info lists each as a <heap nr=...> element).
int AllocatorHeaps() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return -1;
  malloc_info(0, out);
  std::fclose(out);
  int heaps = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++heaps;
  free(text);
  return heaps;
}

TEST(ReadAheadResources, ReadersMakeNoArenaOfTheAllocator) {
  TTempTree tree;
  MakeTree(tree);
  // In a child process, whose allocator starts from this one's state and is left alone.
  const TChildResult child = RunInChild([&] {
    const int before = AllocatorHeaps();
    const std::string found = JoinWhole(SearchWhole(tree.Root(), 8));
    const int after = AllocatorHeaps();
    if (SplitPaths(found).size() < 8000) throw std::runtime_error("the search found too little");
    return std::to_string(before) + " " + std::to_string(after);
  });
  ASSERT_EQ(child.Status, 0) << child.Output;
  const std::size_t space = child.Output.find(' ');
  ASSERT_NE(space, std::string::npos);
  EXPECT_EQ(child.Output.substr(0, space), child.Output.substr(space + 1));
}

}  // namespace
