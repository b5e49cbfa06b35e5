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
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

constexpr uint32_t kDataLength = kHeaderRecordSize + 200;  // a short message
constexpr uint32_t kFrameSize = kFrameHeaderSize + kDataLength;

// Every hundredth frame is free (on the free chain), the rest hold messages.
std::string buildBase(int count) {
  std::string path = benchScratch() + "/base" + std::to_string(count);
  int frames = count + count / 100;
  std::vector<uint8_t> sqd(kBaseHeaderSize + size_t(frames) * kFrameSize);
  std::vector<uint8_t> sqi(size_t(count) * kIndexRecordSize);
  std::vector<uint32_t> live, freed;
  for (int i = 0; i < frames; i++)
    (i % 101 == 100 ? freed : live).push_back(kBaseHeaderSize + uint32_t(i) * kFrameSize);
  for (const std::vector<uint32_t>* chain : {&live, &freed}) {
    bool isFree = chain == &freed;
    for (size_t k = 0; k < chain->size(); k++) {
      uint32_t at = (*chain)[k];
      SquishFrame frame{kFrameSignature,
                        k + 1 < chain->size() ? (*chain)[k + 1] : 0,
                        k ? (*chain)[k - 1] : 0,
                        kDataLength,
                        kDataLength,
                        0,
                        isFree ? kFrameTypeFree : kFrameTypeNormal};
      encodeFrame(frame, &sqd[at]);
      if (!isFree) encodeIndex({at, uint32_t(k + 1), 0}, &sqi[k * kIndexRecordSize]);
    }
  }
  SquishBase base;
  freshBase(&base);
  base.numMsg = base.highMsg = uint32_t(live.size());
  base.uid = uint32_t(live.size() + 1);
  base.beginFrame = live.front();
  base.lastFrame = live.back();
  base.freeFrame = freed.empty() ? 0 : freed.front();
  base.lastFree = freed.empty() ? 0 : freed.back();
  base.endFrame = uint32_t(sqd.size());
  encodeBase(base, sqd.data());
  File file;
  mustSucceed(openFile(path + ".sqd", kOpenWrite | kOpenCreate | kOpenTruncate, &file));
  mustSucceed(writeAt(file, sqd.data(), sqd.size(), 0));
  mustSucceed(closeFile(&file));
  mustSucceed(openFile(path + ".sqi", kOpenWrite | kOpenCreate | kOpenTruncate, &file));
  mustSucceed(writeAt(file, sqi.data(), sqi.size(), 0));
  mustSucceed(closeFile(&file));
  return path;
}

void verifyBeforeAppend(benchmark::State& state) {
  std::string path = buildBase(int(state.range(0)));
  SquishArea sq;
  SquishBase base;
  if (!openFile(path + ".sqd", kOpenWrite, &sq.sqd) || !openFile(path + ".sqi", kOpenWrite, &sq.sqi) ||
      !readBase(sq.sqd, &base)) {
    state.SkipWithError("base does not open");
    return;
  }
  for (auto _ : state) {
    Status status = verifySquishBase(sq, base);
    if (!status) state.SkipWithError(status.reason.c_str());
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
