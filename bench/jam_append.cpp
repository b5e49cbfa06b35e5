// Cost of posting one message into a JAM base of 10, 10,000, 100,000 and
// 1,000,000 messages, with no deleted message and with every third one
// deleted (the last one too): it must not grow with the base. The timed
// step is a whole run's use of the area: open, lock (with its look for a
// cut-short commit and its check of the end of the index), one message
// (createMessage, two writeMessage calls, closeMessage) and closeArea, which
// commits with its fsyncs and the fixed header write. The bases are built
// once, directly in the file format. At the end the program prints the
// ratio of the mean wall time at 1,000,000 messages to that at 10, per kind
// of base; the target is at most 1.3.
//
// Bases go to $QUILLOX_BENCH_DIR (default /tmp). On a tmpfs such as
// /dev/shm fsync costs nothing and the figures show the append's own work.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_support.h"
#include "msgbase/jam_records.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

const std::string control = "\x01MSGID: 2:240/5 12345678\x01PID: bench";
const std::string text = std::string(20, 'x') + std::string(40, '\r');  // about a short post

// Mean seconds per post, by (messages, with deleted ones).
std::map<std::pair<int, bool>, double> meanSeconds;

// Writes a base of `count` messages straight into the files; with
// `deleted`, every third message and the last one are marked deleted.
std::string buildBase(int count, bool deleted) {
  std::string path = benchScratch() + "/base" + std::to_string(count) + (deleted ? "d" : "");
  JamFixedHeader fixed;
  freshFixedHeader(1000000000u, &fixed);
  fixed.activeMsgs = fixed.modCounter = uint32_t(count);
  std::vector<uint8_t> jhr(jam::kFixedHeaderSize);
  encodeFixedHeader(fixed, jhr.data());
  std::string jdt;
  std::vector<uint8_t> jdx(size_t(count) * jam::kIndexRecordSize);
  MessageHeader h = benchHeader("built");
  for (int i = 0; i < count; i++) {
    JamMessageBytes m = buildJamMessage(h, control, text, false, uint32_t(i + 1), uint32_t(jdt.size()));
    if (deleted && (i % 3 == 2 || i == count - 1)) {
      uint8_t* attribute = m.header.data() + jam::kMsgAttributeOffset;
      writeU32(attribute, readU32(attribute) | jam::kMsgDeleted);
      fixed.activeMsgs--;
    }
    jam::encodeIndex({m.toCrc, uint32_t(jhr.size())}, &jdx[size_t(i) * jam::kIndexRecordSize]);
    jhr.insert(jhr.end(), m.header.begin(), m.header.end());
    jdt += m.text;
  }
  encodeFixedHeader(fixed, jhr.data());
  writeBenchFile(path + ".jhr", jhr.data(), jhr.size());
  writeBenchFile(path + ".jdt", jdt.data(), jdt.size());
  writeBenchFile(path + ".jdx", jdx.data(), jdx.size());
  writeBenchFile(path + ".jlr", "", 0);
  return path;
}

void postOne(benchmark::State& state) {
  int count = int(state.range(0));
  bool deleted = state.range(1) != 0;
  std::string path = buildBase(count, deleted);
  MessageHeader h = benchHeader("appended");
  uint32_t textLength = uint32_t(text.size() + 1);
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Area* area = nullptr;
    if (!openArea(path.c_str(), kAreaOpenExisting, kAreaTypeJam | kAreaTypeEchomail, &area).ok() ||
        !lockArea(area).ok()) {
      state.SkipWithError("base does not open");
      return;
    }
    Message* m = createMessage(area, 0, 0);
    bool written = writeMessage(m, 0, &h, nullptr, 0, textLength, uint32_t(control.size() + 1), control.c_str()).ok();
    written = writeMessage(m, 1, nullptr, text.c_str(), textLength, textLength, 0, nullptr).ok() && written;
    bool ok = closeMessage(m).ok() && written;
    if (!closeArea(area).ok() || !ok) state.SkipWithError("post failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (state.iterations() > 0) meanSeconds[{count, deleted}] = total / double(state.iterations());
  state.counters["messages_before"] = double(count);
  Area* area = nullptr;
  if (!openArea(path.c_str(), kAreaOpenExisting, kAreaTypeJam, &area).ok() || !checkArea(area).empty())
    state.SkipWithError("base damaged");
  if (area) (void)closeArea(area);  // opened for reading: nothing to commit
  // Scratch files: one left behind harms no figure.
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) (void)removeFile(path + extension);
}

BENCHMARK(postOne)
    ->ArgNames({"messages", "deleted"})
    ->ArgsProduct({{10, 10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (bool deleted : {false, true}) {
    auto small = meanSeconds.find({10, deleted}), large = meanSeconds.find({1000000, deleted});
    if (small != meanSeconds.end() && large != meanSeconds.end() && small->second > 0)
      std::printf("1,000,000/10 wall-time ratio, %s: %.2f (target <= 1.3)\n",
                  deleted ? "every third message deleted" : "no deleted message", large->second / small->second);
  }
  rmdir(benchScratch().c_str());
  return 0;
}
