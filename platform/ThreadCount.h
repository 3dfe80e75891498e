#pragma once

#include <string_view>

// How many threads a search reads directories with by default, the caller's included: the cores
// the process may run on (its affinity mask, and on Linux the CPU quota of its control group and
// of the groups above it, cpu.max, where there is one), at most kMaxDefaultThreads, at least 1.
// With one core, 1: no helper thread at all.
int DefaultThreadCount();

// More threads than this gained nothing where it was measured (see ThreadCount.cpp).
inline constexpr int kMaxDefaultThreads = 8;

// The same from what the system says: ACores the cores of the affinity mask (below 1: unknown,
// taken as 1), ACpuMax the lines of cpu.max met from the process's group up ("max 100000" for
// no quota, "150000 100000" for one and a half cores; empty: none). For tests.
int ThreadCountFor(int ACores, std::string_view ACpuMax);
