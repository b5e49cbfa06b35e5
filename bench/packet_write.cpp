// Cost of one post written as a packet into an inbound directory: open the
// packet area, stage `parts` messages of about 12 KB (the default split
// size), close it (write, fsync, rename, directory fsync). The packet is
// removed after each iteration, outside the timing, so the directory stays
// as a tosser leaves it.
//
// Packets go to $QUILLOX_BENCH_DIR (default /tmp). On a tmpfs such as
// /dev/shm fsync costs nothing and the figures show the packing work alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

void packetPost(benchmark::State& state) {
  std::string dir = newBenchDirectory();
  int parts = int(state.range(0));
  PacketSetup setup{};
  setup.from = setup.to = NetAddress{2, 240, 5, 0};
  std::strcpy(setup.echoTag, "BENCH.ECHO");
  MessageHeader h{};
  std::strcpy(h.fromName, "Bench");
  std::strcpy(h.toName, "All");
  std::strcpy(h.subject, "Bench post");
  writeU32(h.attributes, kAttrLocal);
  std::string control = "\x01MSGID: 2:240/5 12345678";
  std::string line = std::string(70, 'x') + "\r";
  std::string text;
  while (text.size() < 12000) text += line;
  uint32_t length = uint32_t(text.size() + 1);

  for (auto _ : state) {
    Area* area = nullptr;
    if (!openArea(dir.c_str(), kAreaOpenExisting, kAreaTypePacket | kAreaTypeEchomail, &area, &setup).ok())
      std::abort();
    for (int i = 0; i < parts; i++) {
      Message* m = createMessage(area, 0, 0);
      mustSucceed(writeMessage(m, 0, &h, nullptr, 0, length, uint32_t(control.size() + 1), control.c_str()));
      mustSucceed(writeMessage(m, 1, nullptr, text.c_str(), length, length, 0, nullptr));
      mustSucceed(closeMessage(m));
    }
    if (!closeArea(area).ok()) std::abort();
    state.PauseTiming();
    std::vector<std::string> names;
    mustSucceed(listDirectory(dir, &names));
    for (const std::string& name : names) mustSucceed(removeFile(dir + "/" + name));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * parts * int64_t(text.size()));
  rmdir(dir.c_str());
}
BENCHMARK(packetPost)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
