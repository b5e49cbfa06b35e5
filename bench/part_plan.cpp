// Planning a 10000-line text whose balanced part size lies far above the
// even share: two 13-character lines and one of 256, over and over, split at
// 14 KB. The one-by-one raise from the even share needs 252 passes over all
// lines here; planParts finds the same size by halving the range.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compose/part_plan.h"
#include "core/settings.h"
#include "input/text_loader.h"

namespace {

std::vector<std::string> storage;

void loadWorstCase() {
  resetSettings();
  settings.splitKb = 14;
  settings.isNetmail = 1;
  storage.clear();
  storage.reserve(kMaxTextLines);
  textStore.totalLength = 0;
  for (int i = 0; i < kMaxTextLines; i++) {
    int length = (i % 3 == 2) ? 256 : 13;
    storage.push_back(std::string(size_t(length - 1), 'x') + "\r");
    textStore.lines[i] = storage.back().data();
    textStore.lineLengths[i] = length;
    textStore.totalLength += length;
  }
  textStore.lineCount = kMaxTextLines;
  textStore.nextLine = 0;
}

void BM_PlanPartsWorstCase(benchmark::State& state) {
  loadWorstCase();
  PartPlan plan{};
  for (auto _ : state) {
    plan = planParts(0);
    benchmark::DoNotOptimize(plan);
  }
  state.counters["partCount"] = plan.partCount;
  state.counters["partSize"] = plan.partSize;
  state.counters["evenShare"] = textStore.totalLength / plan.partCount;
}
BENCHMARK(BM_PlanPartsWorstCase)->Unit(benchmark::kMicrosecond);

// The plain search for comparison: raise the even share one by one.
void BM_PlanOneByOneWorstCase(benchmark::State& state) {
  loadWorstCase();
  int32_t partLimit = settings.splitKb * 1024 - kPartReserve;
  int32_t size = 0;
  const std::vector<int32_t> lengths = storedLineLengths();
  for (auto _ : state) {
    int32_t partCount = countParts(lengths, partLimit);
    size = textStore.totalLength / partCount;
    while (countParts(lengths, size) > partCount) size++;
    benchmark::DoNotOptimize(size);
  }
  state.counters["partSize"] = size;
}
BENCHMARK(BM_PlanOneByOneWorstCase)->Unit(benchmark::kMicrosecond);

// One full pass of the greedy count, the unit both searches are made of.
void BM_CountParts10000Lines(benchmark::State& state) {
  loadWorstCase();
  const std::vector<int32_t> lengths = storedLineLengths();
  for (auto _ : state) benchmark::DoNotOptimize(countParts(lengths, 14 * 1024 - kPartReserve));
}
BENCHMARK(BM_CountParts10000Lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
