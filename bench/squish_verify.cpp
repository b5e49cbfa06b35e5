// Cost of the check a Squish base passes under the lock before the first
// append of a run (msgbase/squish_verify.cpp), on bases of 10, 10,000 and
// 100,000 messages with a free chain of 1 % of them. It looks only at what a
// post writes to or builds on, so the figure should not grow with the base.
//
// Bases go to $QUILLOX_BENCH_DIR (default /tmp); the files are in the page
// cache after the first round, as they are for a base that is in use.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/squish_bench_base.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

void verifyBeforeAppend(benchmark::State& state) {
  std::string path = buildSquishBenchBase(int(state.range(0)), false);
  SquishArea sq;
  SquishBase base;
  if (!openFile(path + ".sqd", kOpenWrite, &sq.sqd).ok() || !openFile(path + ".sqi", kOpenWrite, &sq.sqi).ok() ||
      !readBase(sq.sqd, &base).ok()) {
    state.SkipWithError("base does not open");
    return;
  }
  for (auto _ : state) {
    Status status = verifySquishBase(sq, base);
    if (!status.ok()) state.SkipWithError(status.reason.c_str());
  }
  state.counters["messages"] = double(base.numMsg);
  // Only read, and scratch files: nothing here can change a figure.
  (void)closeFile(&sq.sqd);
  (void)closeFile(&sq.sqi);
  (void)removeFile(path + ".sqd");
  (void)removeFile(path + ".sqi");
}

BENCHMARK(verifyBeforeAppend)->Arg(10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rmdir(benchScratch().c_str());
  return 0;
}
