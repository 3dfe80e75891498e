// Joining a directory path and a name as the walk does for every file it stores: the directory
// made ready by AddBackslash, then the name appended. Directories are those of the standard
// million-file tree (about 30 to 130 characters). Time is per path.

#include <benchmark/benchmark.h>

#include "bench/BenchInputs.h"
#include "search/Rummage.h"

namespace {

void BM_AddBackslash(benchmark::State& AState) {
  const std::vector<std::string>& dirs = SampleDirectories();
  std::size_t next = 0;
  for (auto _ : AState) {
    std::string ready = AddBackslash(dirs[next]);
    benchmark::DoNotOptimize(ready.data());
    next = (next + 1) % dirs.size();
  }
  AState.SetItemsProcessed(AState.iterations());
}

void BM_JoinPath(benchmark::State& AState) {
  const std::vector<std::string>& dirs = SampleDirectories();
  const std::vector<std::string>& names = SampleNames(false);
  std::size_t next = 0;
  for (auto _ : AState) {
    std::string path = AddBackslash(dirs[next]);
    path.append(names[next]);
    benchmark::DoNotOptimize(path.data());
    next = (next + 1) % dirs.size();
  }
  AState.SetItemsProcessed(AState.iterations());
}

}  // namespace

BENCHMARK(BM_AddBackslash);
BENCHMARK(BM_JoinPath);
