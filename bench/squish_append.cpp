// Cost of appending one message to a Squish base of 10, 10,000 and 100,000
// messages: it must not grow with the base. The timed step is one message as
// a run stages it (createMessage, two writeMessage calls, closeMessage) into
// an open, locked area (it gathers in memory); the commit (the frames and
// index records written, two syncs, the header write and its sync, the chain
// link and its sync) comes once per post at closeArea and is timed by
// post.cpp and post_figures.sh. The bases are built once, directly in the file format.
//
// Bases go to $QUILLOX_BENCH_DIR (default /tmp). On a tmpfs such as
// /dev/shm fsync costs nothing and the figures show the append's own work.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

const std::string control = "\x01MSGID: 2:240/5 12345678\x01PID: bench";
const std::string text = std::string(20, 'x') + std::string(40, '\r');  // about a short post

// Writes a base of `count` messages straight into the files.
std::string buildBase(int count) {
  std::string path = benchScratch() + "/base" + std::to_string(count);
  uint32_t dataLength = uint32_t(kHeaderRecordSize + control.size() + text.size());
  uint32_t frameSize = kFrameHeaderSize + dataLength;
  std::vector<uint8_t> sqd(kBaseHeaderSize + size_t(count) * frameSize);
  std::vector<uint8_t> sqi(size_t(count) * kIndexRecordSize);
  MessageHeader h = benchHeader("built");
  writeU32(h.attributes, readU32(h.attributes) | kAttrUmsgid);
  for (int i = 0; i < count; i++) {
    uint32_t at = kBaseHeaderSize + uint32_t(i) * frameSize;
    SquishFrame frame{kFrameSignature,
                      i + 1 < count ? at + frameSize : 0,
                      i > 0 ? at - frameSize : 0,
                      dataLength,
                      dataLength,
                      uint32_t(control.size()),
                      kFrameTypeNormal};
    encodeFrame(frame, &sqd[at]);
    writeU32(h.umsgid, uint32_t(i + 1));
    std::memcpy(&sqd[at + kFrameHeaderSize], &h, kHeaderRecordSize);
    std::memcpy(&sqd[at + kFrameHeaderSize + kHeaderRecordSize], control.data(), control.size());
    std::memcpy(&sqd[at + kFrameHeaderSize + kHeaderRecordSize + control.size()], text.data(), text.size());
    encodeIndex({at, uint32_t(i + 1), squishIndexHash(h)}, &sqi[size_t(i) * kIndexRecordSize]);
  }
  SquishBase base;
  freshBase(&base);
  base.numMsg = base.highMsg = uint32_t(count);
  base.uid = uint32_t(count + 1);
  base.beginFrame = count ? kBaseHeaderSize : 0;
  base.lastFrame = count ? kBaseHeaderSize + uint32_t(count - 1) * frameSize : 0;
  base.endFrame = uint32_t(sqd.size());
  encodeBase(base, sqd.data());
  writeBenchFile(path + ".sqd", sqd.data(), sqd.size());
  writeBenchFile(path + ".sqi", sqi.data(), sqi.size());
  return path;
}

void appendOne(benchmark::State& state) {
  int count = int(state.range(0));
  std::string path = buildBase(count);
  Area* area = nullptr;
  if (!openArea(path.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area).ok() || !lockArea(area).ok()) {
    state.SkipWithError("base does not open");
    return;
  }
  MessageHeader h = benchHeader("appended");
  uint32_t textLength = uint32_t(text.size() + 1);
  for (auto _ : state) {
    Message* m = createMessage(area, 0, 0);
    bool written = writeMessage(m, 0, &h, nullptr, 0, textLength, uint32_t(control.size() + 1), control.c_str()).ok();
    written = writeMessage(m, 1, nullptr, text.c_str(), textLength, textLength, 0, nullptr).ok() && written;
    if (!closeMessage(m).ok() || !written) state.SkipWithError("append failed");
  }
  state.counters["messages_before"] = double(count);
  if (!checkArea(area).empty()) state.SkipWithError("base damaged");
  if (!closeArea(area).ok()) state.SkipWithError("commit failed");
  // Scratch files: one left behind harms no figure.
  (void)removeFile(path + ".sqd");
  (void)removeFile(path + ".sqi");
}

BENCHMARK(appendOne)->Arg(10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rmdir(benchScratch().c_str());
  return 0;
}
