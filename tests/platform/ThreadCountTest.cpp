#include "platform/ThreadCount.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ThreadCount, TheCoresOfTheAffinityAndTheQuotaDecideCappedAtAFew) {
  struct TRow {
    int Cores;
    const char* CpuMax;  // the lines of cpu.max, the process's group first
    int Expected;
  };
  const TRow rows[] = {
      {1, "", 1},                              // one core: no helper
      {0, "", 1},                              // unknown: as one
      {2, "", 2},                              // taskset -c 0,1
      {4, "max 100000\n", 4},                  // a group without a quota
      {15, "", kMaxDefaultThreads},            // capped
      {15, "200000 100000\n", 2},              // a quota of two cores
      {15, "150000 100000\n", 2},              // a part of a core counts as one
      {15, "50000 100000\n", 1},               // half a core
      {15, "max 100000\n300000 100000\n", 3},  // a quota above the group
      {2, "800000 100000\n", 2},               // the affinity below the quota
      {15, "garbage\n", kMaxDefaultThreads},   // unreadable: no quota
      {15, "0 100000\n", kMaxDefaultThreads},  // nonsense: no quota
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(ThreadCountFor(row.Cores, row.CpuMax), row.Expected)
        << row.Cores << " cores, cpu.max " << row.CpuMax;
  }
  const int threads = DefaultThreadCount();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, kMaxDefaultThreads);
}

}  // namespace
