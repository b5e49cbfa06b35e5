// Numbering a new *.MSG message in a directory of 20,000 messages. The
// number comes from the directory entries alone: no message file is opened
// or stat'ed. Compared here: a full append (write, sync, link, directory
// sync) with 0 and 20,000 messages present, reading the 20,000 entries once,
// and, as the cost numbering avoids, a stat of every entry.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

// A scratch directory filled with `count` messages (hard links of one small
// message, which is all numbering can see anyway), kept for the whole run.
std::string directoryWith(int count) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillox-bench-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  std::string dir = buffer.data();
  std::string one = dir + "/../" + std::filesystem::path(dir).filename().string() + ".one";
  std::string bytes(190, '\0');
  bytes += "text\r";
  bytes += '\0';
  File file;
  mustSucceed(openFile(one, kOpenWrite | kOpenCreate | kOpenTruncate, &file));
  mustSucceed(writeAt(file, bytes.data(), bytes.size(), 0));
  mustSucceed(closeFile(&file));
  for (int n = 2; n < count + 2; n++) std::filesystem::create_hard_link(one, dir + "/" + std::to_string(n) + ".msg");
  std::filesystem::remove(one);
  return dir;
}

struct Directories {
  std::string empty = directoryWith(0);
  std::string full = directoryWith(20000);
  ~Directories() {
    std::filesystem::remove_all(empty);
    std::filesystem::remove_all(full);
  }
};

Directories& directories() {
  static Directories d;
  return d;
}

void appendOne(Area* area, const MessageHeader& h) {
  static const char control[] = "\x01MSGID: 2:240/5 00000001";
  static const char text[] = "Benchmark text\r";
  Message* m = createMessage(area, 0, 0);
  mustSucceed(writeMessage(m, 0, &h, nullptr, 0, sizeof text, sizeof control, control));
  mustSucceed(writeMessage(m, 1, nullptr, text, sizeof text, sizeof text, 0, nullptr));
  mustSucceed(closeMessage(m));
}

void BM_Append(benchmark::State& state) {
  const std::string& dir = state.range(0) == 0 ? directories().empty : directories().full;
  MessageHeader h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.fromName, "Bench");
  std::strcpy(h.toName, "All");
  std::strcpy(h.subject, "Numbering");
  writeU32(h.attributes, 0x100);
  Area* area = nullptr;
  mustSucceed(openArea(dir.c_str(), kAreaOpenExisting, kAreaTypeMsgDir + kAreaTypeEchomail, &area));
  for (auto _ : state) appendOne(area, h);
  mustSucceed(closeArea(area));
  state.counters["messages_present"] = double(state.range(0));
}
BENCHMARK(BM_Append)->Arg(0)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_ReadEntries(benchmark::State& state) {
  std::vector<std::string> names;
  for (auto _ : state) {
    mustSucceed(listDirectory(directories().full, &names));
    benchmark::DoNotOptimize(names.data());
  }
  state.counters["entries"] = double(names.size());
}
BENCHMARK(BM_ReadEntries)->Unit(benchmark::kMicrosecond);

// What opening or stat'ing every message would add to each append.
void BM_StatEveryEntry(benchmark::State& state) {
  std::vector<std::string> names;
  mustSucceed(listDirectory(directories().full, &names));
  for (auto _ : state) {
    size_t files = 0;
    for (const std::string& name : names) files += isRegularFile(directories().full + "/" + name);
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_StatEveryEntry)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
