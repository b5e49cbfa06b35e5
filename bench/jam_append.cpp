// Cost of posting one message into a JAM base of 10, 10,000 and 100,000
// messages: it must not grow with the base. The timed step is a whole run's
// use of the area: open, lock, one message (createMessage, two writeMessage
// calls, closeMessage) and closeArea, which commits with its three fsyncs
// and the fixed header write. The bases are built once, directly in the
// file format.
//
// Bases go to $QUILLOX_BENCH_DIR (default /tmp). On a tmpfs such as
// /dev/shm fsync costs nothing and the figures show the append's own work.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/jam_records.h"
#include "msgbase/msgbase.h"
#include "bench/support/bench_support.h"
#include "platform/platform.h"

namespace {

const std::string control = "\x01MSGID: 2:240/5 12345678\x01PID: bench";
const std::string text = std::string(20, 'x') + std::string(40, '\r');  // about a short post

void writeWhole(const std::string& path, const void* data, size_t size) {
  File file;
  openFile(path, kOpenWrite | kOpenCreate | kOpenTruncate, &file);
  if (size) writeAt(file, data, size, 0);
  closeFile(&file);
}

// Writes a base of `count` messages straight into the files.
std::string buildBase(int count) {
  std::string path = benchScratch() + "/base" + std::to_string(count);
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
    jam::encodeIndex({m.toCrc, uint32_t(jhr.size())}, &jdx[size_t(i) * jam::kIndexRecordSize]);
    jhr.insert(jhr.end(), m.header.begin(), m.header.end());
    jdt += m.text;
  }
  writeWhole(path + ".jhr", jhr.data(), jhr.size());
  writeWhole(path + ".jdt", jdt.data(), jdt.size());
  writeWhole(path + ".jdx", jdx.data(), jdx.size());
  writeWhole(path + ".jlr", "", 0);
  return path;
}

void postOne(benchmark::State& state) {
  int count = int(state.range(0));
  std::string path = buildBase(count);
  MessageHeader h = benchHeader("appended");
  uint32_t textLength = uint32_t(text.size() + 1);
  for (auto _ : state) {
    Area* area = nullptr;
    if (!openArea(path.c_str(), kAreaOpenExisting, kAreaTypeJam | kAreaTypeEchomail, &area) || !lockArea(area)) {
      state.SkipWithError("base does not open");
      return;
    }
    Message* m = createMessage(area, 0, 0);
    writeMessage(m, 0, &h, nullptr, 0, textLength, uint32_t(control.size() + 1), control.c_str());
    writeMessage(m, 1, nullptr, text.c_str(), textLength, textLength, 0, nullptr);
    bool ok = closeMessage(m).ok();
    if (!closeArea(area) || !ok) state.SkipWithError("post failed");
  }
  state.counters["messages_before"] = double(count);
  Area* area = nullptr;
  if (!openArea(path.c_str(), kAreaOpenExisting, kAreaTypeJam, &area) || !checkArea(area).empty())
    state.SkipWithError("base damaged");
  if (area) closeArea(area);
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) removeFile(path + extension);
}

BENCHMARK(postOne)->Arg(10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rmdir(benchScratch().c_str());
  return 0;
}
