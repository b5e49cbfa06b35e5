// Loading the text file into the TextStore: a text of 10000 short lines (the
// line limit), and one of about 2.5 MB in long lines that arrive as
// 255-character pieces (10000 pieces). The console lines that loadText writes
// are sent to /dev/null while the benchmark runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/settings.h"
#include "input/input_findings.h"
#include "input/text_loader.h"

namespace {

// 10000 body lines of 60 to 79 characters, CR LF ended, after a short head.
std::string tenThousandLines() {
  std::string text = "To: All\r\nSubj: Weekly statistics\r\n\r\n";
  for (int i = 0; i < 10000; i++)
    text += "Line " + std::to_string(i) + ": " + std::string(50 + i % 20, 'a' + i % 26) + "\r\n";
  return text;
}

// 1000 lines of 2549 characters: each arrives as nine pieces of 255 and one
// of 254 with its line end, 10000 pieces and 2.55 MB in all.
std::string longLines() {
  std::string text;
  for (int i = 0; i < 1000; i++) text += std::string(2549, 'a' + i % 26) + "\n";
  return text;
}

struct QuietConsole {
  int savedOut, savedErr;
  QuietConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut = dup(1);
    savedErr = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~QuietConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
  }
};

// Writes the text into a fresh scratch directory, loads it state.iterations()
// times and removes it again.
void loadFile(benchmark::State& state, const std::string& bytes) {
  char dir[] = "/tmp/quillox-bench-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  std::string path = std::string(dir) + "/news.txt";
  std::ofstream(path, std::ios::binary) << bytes;

  resetSettings();
  settings.textPath = path;
  {
    QuietConsole quiet;
    for (auto _ : state) {
      state.PauseTiming();
      resetTextStore();
      state.ResumeTiming();
      InputFindings findings;
      if (!loadText(&findings).ok()) state.SkipWithError("text file not found");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["lines"] = textStore.lineCount;
  state.counters["storedBytes"] = textStore.totalLength + textStore.lineCount;  // with their NULs
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakRssKiB"] = double(usage.ru_maxrss);
  resetTextStore();
  unlink(path.c_str());
  rmdir(dir);
}

void BM_LoadTenThousandLines(benchmark::State& state) {
  static const std::string text = tenThousandLines();
  loadFile(state, text);
}
BENCHMARK(BM_LoadTenThousandLines)->Unit(benchmark::kMillisecond);

void BM_LoadLongLinesInPieces(benchmark::State& state) {
  static const std::string text = longLines();
  loadFile(state, text);
}
BENCHMARK(BM_LoadLongLinesInPieces)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
