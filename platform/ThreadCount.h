#pragma once

#include <string>
#include <string_view>
#include <vector>

// How many threads a search reads directories with by default, the caller's included: the cores
// the process may run on (its affinity mask, and on Linux the CPU quota of its control group and
// of the groups above it: cgroup v2's cpu.max, or cgroup v1's cpu.cfs_quota_us and
// cpu.cfs_period_us), at most kMaxDefaultThreads, at least 1. With one core, or a quota of one
// core or less, 1: no helper thread at all.
int DefaultThreadCount();

// More threads than this gained nothing where it was measured (15 cores, warm cache,
// 2027-01-02, release build, medians of 10 runs): the million-file tree took 0.43 s with 4
// threads, 0.36 s with 6, 0.27 s with 8, 0.25 s with 10, 0.29 s with 12 and 0.30 s with 15;
// /usr (17,000 directories of nine files each) 0.077 s with 4, 0.060 s with 6 and 0.055 s from
// 8 threads to 15.
inline constexpr int kMaxDefaultThreads = 10;

// A directory of the cpu controller's control groups, as CpuGroupDirs finds it.
struct TCpuGroupDir {
  std::string Path;  // the group's directory
  bool Unified;      // cgroup v2 (cpu.max) rather than v1 (cpu.cfs_quota_us, cpu.cfs_period_us)
};

// The directories of the process's cpu control group and of each group above it, up to the
// root of the hierarchy as mounted, from the texts of /proc/self/cgroup (ACgroup) and
// /proc/self/mountinfo (AMountInfo): cgroup v1's cpu controller where it has one, else the
// unified hierarchy's group. Empty when neither is found.
std::vector<TCpuGroupDir> CpuGroupDirs(std::string_view ACgroup, std::string_view AMountInfo);

// The same from what the system says: ACores the cores of the affinity mask (below 1: unknown,
// taken as 1), ACpuMax the lines of cpu.max met from the process's group up ("max 100000" for
// no quota, "150000 100000" for one and a half cores; empty: none). For tests.
int ThreadCountFor(int ACores, std::string_view ACpuMax);
