#include "platform/ThreadCount.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(ThreadCount, TheCpuGroupIsFoundForEitherKindOfHierarchy) {
  const std::string v1Mounts =
      "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
      "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
  const std::string v2Mounts =
      "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
  struct TRow {
    const char* What;
    std::string Cgroup;
    std::string MountInfo;
    std::vector<std::string> Dirs;  // the group's first, the root's last
    bool Unified;
  };
  const std::vector<TRow> rows = {
      {"v1, a group two deep",
       "4:memory:/x\n2:cpu,cpuacct:/a/b\n0::/\n",
       v1Mounts,
       {"/sys/fs/cgroup/cpu,cpuacct/a/b", "/sys/fs/cgroup/cpu,cpuacct/a",
        "/sys/fs/cgroup/cpu,cpuacct"},
       false},
      {"v1, the root group", "1:cpu:/\n", v1Mounts, {"/sys/fs/cgroup/cpu,cpuacct"}, false},
      {"v1 in a container, whose mount shows its own group as the root",
       "2:cpu,cpuacct:/docker/abc\n",
       "37 36 0:33 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu,cpuacct\n",
       {"/sys/fs/cgroup/cpu"},
       false},
      {"v1, a mount root that only begins the group's name, which is then not below it",
       "2:cpu,cpuacct:/docker/abcdef\n",
       "37 36 0:33 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu,cpuacct\n",
       {"/sys/fs/cgroup/cpu/docker/abcdef", "/sys/fs/cgroup/cpu/docker", "/sys/fs/cgroup/cpu"},
       false},
      {"v2",
       "0::/user.slice/session-1.scope\n",
       v2Mounts,
       {"/sys/fs/cgroup/user.slice/session-1.scope", "/sys/fs/cgroup/user.slice", "/sys/fs/cgroup"},
       true},
      {"no cpu controller mounted", "2:cpu:/a\n", v2Mounts, {}, false},
      {"nothing", "", "", {}, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    const std::vector<TCpuGroupDir> dirs = CpuGroupDirs(row.Cgroup, row.MountInfo);
    std::vector<std::string> paths;
    for (const TCpuGroupDir& dir : dirs) {
      paths.push_back(dir.Path);
      EXPECT_EQ(dir.Unified, row.Unified);
    }
    EXPECT_EQ(paths, row.Dirs);
  }
  // cgroup v1's quota, written as cpu.max writes it: half a core gives one thread.
  EXPECT_EQ(ThreadCountFor(15, "50000 100000\nmax 100000\n"), 1);
}

}  // namespace
