// The name matcher, per name: a compiled pattern against names like those of the trees, ASCII
// ones and ones holding a non-ASCII letter. Time is per name.

#include <benchmark/benchmark.h>

#include "bench/BenchInputs.h"
#include "platform/NameMatch.h"

namespace {

void BM_Matches(benchmark::State& AState, const char* APattern, bool ANonAscii) {
  const TNamePattern pattern(APattern);
  const std::vector<std::string>& names = SampleNames(ANonAscii);
  std::size_t next = 0;
  int64_t matched = 0;
  for (auto _ : AState) {
    matched += pattern.Matches(names[next]) ? 1 : 0;
    next = (next + 1) % names.size();
  }
  benchmark::DoNotOptimize(matched);
  AState.SetItemsProcessed(AState.iterations());
}

// Compiling the pattern anew for every name, for comparison.
void BM_CompileAndMatch(benchmark::State& AState, const char* APattern, bool ANonAscii) {
  const std::vector<std::string>& names = SampleNames(ANonAscii);
  std::size_t next = 0;
  int64_t matched = 0;
  for (auto _ : AState) {
    matched += MatchesName(APattern, names[next]) ? 1 : 0;
    next = (next + 1) % names.size();
  }
  benchmark::DoNotOptimize(matched);
  AState.SetItemsProcessed(AState.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_Matches, star_ascii, "*", false);
BENCHMARK_CAPTURE(BM_Matches, star_nonascii, "*", true);
BENCHMARK_CAPTURE(BM_Matches, txt_ascii, "*.txt", false);
BENCHMARK_CAPTURE(BM_Matches, txt_nonascii, "*.txt", true);
BENCHMARK_CAPTURE(BM_Matches, file_ascii, "FILE?.TXT", false);
BENCHMARK_CAPTURE(BM_Matches, file_nonascii, "FILE?.TXT", true);
BENCHMARK_CAPTURE(BM_Matches, e_acute_ascii, "É*", false);
BENCHMARK_CAPTURE(BM_Matches, ext3_ascii, "*.???", false);
BENCHMARK_CAPTURE(BM_Matches, ext3_nonascii, "*.???", true);
BENCHMARK_CAPTURE(BM_Matches, x_ascii, "x?*", false);
BENCHMARK_CAPTURE(BM_Matches, readme_ascii, "readme.?", false);
BENCHMARK_CAPTURE(BM_Matches, e_acute_nonascii, "É*", true);
BENCHMARK_CAPTURE(BM_CompileAndMatch, txt_ascii, "*.txt", false);
