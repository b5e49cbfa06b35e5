// Cost of planning a Squish repair (a dry run: every frame header and
// index record read, nothing written) on bases of 1,000 and 100,000
// messages with a free chain of 1 % of them: a sound base, and the same base
// with its header's counts and frame pointers zeroed, which the repair
// rebuilds from a scan of the frames. The figure should grow in step with
// the base, never faster.
//
// Bases go to $QUILLOX_BENCH_DIR (default /tmp); the files are in the page
// cache after the first round.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/squish_bench_base.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

void planRepair(benchmark::State& state) {
  bool zeroHeader = state.range(1) != 0;
  std::string path = buildSquishBenchBase(int(state.range(0)), zeroHeader);
  RepairOptions options;
  options.dryRun = true;
  for (auto _ : state) {
    RepairReport report;
    Status status = repairArea(parseAreaSpec("$" + path), options, &report);
    if (!status.ok()) state.SkipWithError(status.reason.c_str());
    if (!zeroHeader && !report.actions.empty()) state.SkipWithError(report.actions[0].c_str());
    if (zeroHeader && report.actions.empty()) state.SkipWithError("the zeroed header went unseen");
  }
  state.counters["messages"] = double(state.range(0));
  // Only read, and scratch files: nothing here can change a figure.
  (void)removeFile(path + ".sqd");
  (void)removeFile(path + ".sqi");
}

BENCHMARK(planRepair)->ArgsProduct({{1000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rmdir(benchScratch().c_str());
  return 0;
}
