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
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

constexpr uint32_t kDataLength = kHeaderRecordSize + 200;
constexpr uint32_t kFrameSize = kFrameHeaderSize + kDataLength;

void writeWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  File file;
  mustSucceed(openFile(path, kOpenWrite | kOpenCreate | kOpenTruncate, &file));
  mustSucceed(writeAt(file, bytes.data(), bytes.size(), 0));
  mustSucceed(closeFile(&file));
}

// Every hundred-and-first frame is free, the rest hold messages.
std::string buildBase(int count, bool zeroHeader) {
  std::string path = benchScratch() + "/base" + std::to_string(count) + (zeroHeader ? "z" : "");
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
      if (isFree) continue;
      MessageHeader header = benchHeader("Bench");
      writeU32(header.attributes, readU32(header.attributes) | kAttrUmsgid);
      writeU32(header.umsgid, uint32_t(k + 1));
      std::memcpy(&sqd[at + kFrameHeaderSize], &header, sizeof header);
      encodeIndex({at, uint32_t(k + 1), squishIndexHash(header)}, &sqi[k * kIndexRecordSize]);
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
  if (zeroHeader) base.numMsg = base.highMsg = base.beginFrame = base.lastFrame = base.endFrame = 0;
  encodeBase(base, sqd.data());
  writeWhole(path + ".sqd", sqd);
  writeWhole(path + ".sqi", sqi);
  return path;
}

void planRepair(benchmark::State& state) {
  bool zeroHeader = state.range(1) != 0;
  std::string path = buildBase(int(state.range(0)), zeroHeader);
  RepairOptions options;
  options.dryRun = true;
  for (auto _ : state) {
    RepairReport report;
    Status status = repairArea(parseAreaSpec("$" + path), options, &report);
    if (!status) state.SkipWithError(status.reason.c_str());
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
