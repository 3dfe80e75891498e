// An exception leaving Execute, wherever in the walk it comes from: the list refusing an entry,
// or memory running out at any allocation, on the caller's thread or a helper's. Nothing may stay
// open and no helper thread running, Files keeps what was added, Count keeps its old value, and
// the next Execute works normally. Each with the caller's thread alone and with read-ahead.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <new>

#include "platform/Exceptions.h"
#include "platform/TextCompare.h"
#include "search/Rummage.h"
#include "tests/reliability/FailingAllocator.h"
#include "tests/reliability/SearchResult.h"
#include "tests/support/TempTree.h"

namespace {

// A few levels with files at each, so that exceptions come with listings open at every depth.
class ExceptionsLeavingExecute : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file :
         {"a.txt", "b.txt", "d1/x1.txt", "d1/y1.txt", "d1/d11/z.txt", "d1/d12/w.txt",
          "d1/d12/d121/v.txt", "d2/x2.txt", "d2/d21/d211/deep.txt", "d3/x3.txt", "d3/D3.TXT"}) {
      tree.File(file);
    }
    rummage.SetSearchDrive(tree.Root());
    rummage.SetSearchSubDirs(true);
    walkOrder = Search(tree.Root(), "*", true);
    ASSERT_EQ(walkOrder.size(), 11u);
  }

  // Runs a search that gives one file, so that Count holds 1 before the next.
  void SearchOne() {
    rummage.SetFileName("x1.txt");
    rummage.SetSort(false);
    rummage.Execute();
    ASSERT_EQ(rummage.Count(), 1);
  }

  // What Files holds when the first AAdded paths of the walk were added, in sorted mode or not.
  TPaths FirstFound(std::size_t AAdded, bool ASort) const {
    TPaths result(walkOrder.begin(), walkOrder.begin() + static_cast<std::ptrdiff_t>(AAdded));
    if (ASort) {
      std::sort(result.begin(), result.end(),
                [](const auto& a, const auto& b) { return CompareText(a, b) < 0; });
    }
    return result;
  }

  // Checks the state after an exception left Execute, and that the next search is whole.
  void CheckAfterException(bool ASort) {
    const TPaths files = ListOf(*rummage.Files());
    EXPECT_EQ(files, FirstFound(files.size(), ASort));
    EXPECT_EQ(rummage.Count(), 1);
    EXPECT_EQ(rummage.Files()->Sorted(), ASort);

    rummage.Files()->SetCapacityLimit(INT32_MAX);
    rummage.Execute();
    EXPECT_EQ(ListOf(*rummage.Files()), FirstFound(walkOrder.size(), ASort));
    EXPECT_EQ(rummage.Count(), static_cast<int32_t>(walkOrder.size()));
  }

  TTempTree tree;
  TRummage rummage{nullptr};
  TPaths walkOrder;  // every file, in the walk's order
};

// The thread counts of the searches: the caller's thread alone, and with helpers reading ahead.
constexpr int kThreadCounts[] = {1, 3};

TEST_F(ExceptionsLeavingExecute, ListRefusingAnEntryAtEveryPosition) {
  for (const int threads : kThreadCounts) {
    rummage.SetThreads(threads);
    for (const bool sort : {false, true}) {
      for (int32_t limit = 0; limit < static_cast<int32_t>(walkOrder.size()); ++limit) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + (sort ? "sorted" : "unsorted") +
                     ", limit " + std::to_string(limit));
        SearchOne();
        rummage.SetFileName("*");
        rummage.SetSort(sort);
        rummage.Files()->SetCapacityLimit(limit);
        const int descriptors = OpenDescriptorCount();
        EXPECT_THROW(rummage.Execute(), EListError);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        EXPECT_EQ(HelperThreadsLeft(), 0);
        EXPECT_EQ(rummage.Files()->Count(), limit);
        EXPECT_LT(limit, static_cast<int32_t>(walkOrder.size()));
        CheckAfterException(sort);
      }
    }
  }
}

TEST_F(ExceptionsLeavingExecute, MemoryRunningOutAtEveryAllocation) {
  for (const int threads : kThreadCounts) {
    rummage.SetThreads(threads);
    // How many allocations a whole search makes.
    rummage.SetFileName("*");
    FailAllocationAfter(-1);
    rummage.Execute();
    const long allocations = AllocationsSinceArmed();
    ASSERT_GT(allocations, 10);

    int raised = 0;
    for (const bool sort : {false, true}) {
      for (long at = 0; at < allocations + 10; ++at) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + (sort ? "sorted" : "unsorted") +
                     ", allocation " + std::to_string(at));
        SearchOne();
        rummage.SetFileName("*");
        rummage.SetSort(sort);
        const int descriptors = OpenDescriptorCount();
        bool threw = false;
        FailAllocationAfter(at);
        try {
          rummage.Execute();
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        const long made = AllocationsSinceArmed();
        FailAllocationAfter(-1);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        EXPECT_EQ(HelperThreadsLeft(), 0);
        if (!threw) {
          // The failure came after the search, was not in it, or met a helper thread, which
          // then leaves its directory to the walk (or is not started): a whole result, never a
          // part. On the caller's thread alone, only the first two can be.
          if (threads == 1) {
            EXPECT_LE(made, at);
          }
          EXPECT_EQ(ListOf(*rummage.Files()), FirstFound(walkOrder.size(), sort));
          continue;
        }
        ++raised;
        CheckAfterException(sort);
      }
    }
    EXPECT_GT(raised, 20);
  }
}

}  // namespace
