#pragma once

#include <string_view>

// How many threads a search reads directories with by default, the caller's included: the cores
// the process may run on (its affinity mask, and on Linux the CPU quota of its control group and
// of the groups above it, cpu.max, where there is one), at most kMaxDefaultThreads, at least 1.
// With one core, 1: no helper thread at all.
int DefaultThreadCount();

// More threads than this lost time where it was measured (15 cores, warm cache, 2026-12-24):
// the million-file tree took 0.59 s with 4, 0.56 s with 6, 0.65 s with 8; /usr (17,000
// directories of nine files each) 0.23 s with 4 or 6, 0.35 s with 8, as the helpers then wait
// for each other's lock more than they read.
inline constexpr int kMaxDefaultThreads = 6;

// The same from what the system says: ACores the cores of the affinity mask (below 1: unknown,
// taken as 1), ACpuMax the lines of cpu.max met from the process's group up ("max 100000" for
// no quota, "150000 100000" for one and a half cores; empty: none). For tests.
int ThreadCountFor(int ACores, std::string_view ACpuMax);
