// A whole post of 2.5 MB (10000 stored lines of 250 characters, the most the
// loader keeps) written by writeParts into a fresh Squish base at split
// size 16: about 160 echomail parts, staged by the library and committed at
// once when the area is closed. The console counter goes to /dev/null while
// the post runs; the MSGID sequencer lives in the benchmark's directory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "compose/part_writer.h"
#include "core/settings.h"
#include "input/text_loader.h"
#include "msgbase/msgbase.h"

namespace {

// Owns the characters that textStore.lines points into, so it must stay unchanged for as long as
// the stored text is in use.
std::vector<std::string> storage;
std::vector<char> buffer(kPartBufferSize);

void loadText2500k() {
  storage.clear();
  // Reserving every slot first keeps the vector from reallocating while pointers into its strings
  // are being handed out.
  storage.reserve(kMaxTextLines);
  textStore.totalLength = 0;
  for (int i = 0; i < kMaxTextLines; i++) {
    std::string line = "Line " + std::to_string(i) + " ";
    line.resize(249, char('a' + i % 26));
    storage.push_back(line + "\r");
    textStore.lines[i] = storage.back().data();
    textStore.lineLengths[i] = int32_t(storage.back().size());
    textStore.totalLength += int32_t(storage.back().size());
  }
  textStore.lineCount = kMaxTextLines;
}

void BM_PostIntoSquish(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("quillox-bench-post-" + std::to_string(getpid()));
  fs::create_directories(dir);
  loadText2500k();
  partBuffer = buffer.data();
  int run = 0;
  bool allWritten = true;
  for (auto _ : state) {
    state.PauseTiming();
    resetSettings();
    settings.myAddress = {2, 240, 5, 0};
    settings.splitKb = 16;
    std::snprintf(settings.originText, sizeof settings.originText, "Benchmark BBS");
    // A new name for each iteration (POST0, POST1, POST2), so each post meets an empty base.
    std::string base = (dir / ("POST" + std::to_string(run++))).string();
    settings.areaPath = "$" + base;
    settings.sequencerPath = (dir / "msgid-serial").string();
    Area* created = nullptr;
    mustSucceed(openArea(base.c_str(), kAreaCreate, kAreaTypeSquish, &created));
    mustSucceed(closeArea(created));
    // The text is loaded once for all iterations, so the read position has to go back to the first
    // line before each post.
    textStore.nextLine = 0;
    // Empties stdio's buffer while descriptor 1 is still the console; otherwise earlier output
    // would follow it into /dev/null.
    std::fflush(stdout);
    int console = dup(1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    state.ResumeTiming();

    PostPlan plan = planPost();
    // The call stands left of && so that it still runs after an earlier failure; allWritten stays
    // false once any step has failed.
    allWritten = reserveMsgidSerials(plan.parts.partCount, &plan.serials).ok() && allWritten;
    Area* area = nullptr;
    mustSucceed(openArea(base.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area));
    mustSucceed(lockArea(area));
    std::vector<uint32_t> serials;
    allWritten = writeParts(area, plan, &serials).ok() && allWritten;
    allWritten = closeArea(area).ok() && allWritten;

    state.PauseTiming();
    // Flushed before descriptor 1 is restored, so that counter output still in the buffer goes to
    // /dev/null and not to the console.
    std::fflush(stdout);
    dup2(console, 1);
    close(console);
    close(devNull);
    Area* written = nullptr;
    mustSucceed(openArea(base.c_str(), kAreaOpenExisting, kAreaTypeSquish, &written));
    std::vector<uint32_t> numbers;
    mustSucceed(listMessages(written, &numbers));
    mustSucceed(closeArea(written));
    // Counted from the reopened base rather than taken from the plan; each iteration overwrites
    // the figure.
    state.counters["parts"] = double(numbers.size());
    fs::remove(base + ".sqd");
    fs::remove(base + ".sqi");
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  if (!allWritten) state.SkipWithError("the library refused a write");
  state.SetBytesProcessed(int64_t(state.iterations()) * textStore.totalLength);
}
// Wall time is reported because waiting for the disk uses no CPU time.
BENCHMARK(BM_PostIntoSquish)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
