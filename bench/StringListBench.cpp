// The string list, filled with the paths of a walk of the standard tree (10,000 to a million
// files) in walk order: appended, and inserted in sorted mode; and in sorted mode the same tree
// with half the letters of its names upper case (as bench's upper-1m tree). Besides the time per
// path, each reports heap_per_byte: the heap the filled list holds, over the bytes of its paths
// (from the allocator's own figures, so it counts every block the list asked for).

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchInputs.h"
#include "bench/HeapInUse.h"
#include "platform/StringList.h"

namespace {

void FillList(benchmark::State& AState, bool ASorted, const TWalkPaths& APaths) {
  double heapPerByte = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    auto list = std::make_unique<TStringList>();
    list->SetSorted(ASorted);
    const std::size_t heapBefore = HeapInUse();
    AState.ResumeTiming();
    for (const std::string_view path : APaths.Paths()) list->Add(path);
    AState.PauseTiming();
    if (list->Count() != static_cast<int32_t>(APaths.Paths().size())) {
      AState.SkipWithError("the list lost paths");
    }
    heapPerByte =
        static_cast<double>(HeapInUse() - heapBefore) / static_cast<double>(APaths.Bytes());
    list.reset();
    AState.ResumeTiming();
  }
  const auto count = static_cast<double>(APaths.Paths().size());
  AState.counters["per_path"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  AState.counters["heap_per_byte"] = heapPerByte;
  AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(count));
}

void BM_Add(benchmark::State& AState) { FillList(AState, false, WalkPathsOf(AState.range(0))); }
void BM_SortedAdd(benchmark::State& AState) {
  FillList(AState, true, WalkPathsOf(AState.range(0)));
}
void BM_SortedAddHalfUpper(benchmark::State& AState) {
  FillList(AState, true, WalkPathsOf(AState.range(0), 50));
}

}  // namespace

BENCHMARK(BM_Add)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedAdd)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedAddHalfUpper)->Arg(1000000)->Unit(benchmark::kMillisecond);
