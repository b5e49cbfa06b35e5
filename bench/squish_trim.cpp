// Cost of a Squish post that trims to max_msg, against the format's floor:
// one durable rewrite of the index (the .sqi's bytes written over a file of
// the same size and synced). Rows:
//   - one message into 1,000,000 at max_msg 1,000,000: one message deleted,
//     the whole index moved down by one record;
//   - one message into 100,000 at max_msg 1,000: 99,000 deleted at once.
// Post and rewrite run in interleaved pairs; each row prints the minimum and
// the median of both and of their ratio, and the post's peak memory (the
// process that posts, VmHWM). Between pairs the base is put back from
// copies of the bytes a post changes, so it is built once.
// Usage: bench_squish_trim [pairs]   (default 5); bases go to
// $QUILLOX_BENCH_DIR (default /tmp).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

const std::string text = "x\r";

// A base of `count` one-line messages, streamed into the files; max_msg set.
void buildBase(const std::string& path, uint32_t count, uint32_t maxMsg) {
  uint32_t dataLength = uint32_t(kHeaderRecordSize + text.size());
  uint32_t frameSize = kFrameHeaderSize + dataLength;
  MessageHeader h = benchHeader("built");
  writeU32(h.attributes, readU32(h.attributes) | kAttrUmsgid);
  File sqd, sqi;
  mustSucceed(openFile(path + ".sqd", kOpenWrite | kOpenCreate | kOpenTruncate, &sqd));
  mustSucceed(openFile(path + ".sqi", kOpenWrite | kOpenCreate | kOpenTruncate, &sqi));
  std::vector<uint8_t> frames, index;
  const uint32_t block = 4096;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t at = kBaseHeaderSize + i * frameSize;
    size_t f = frames.size();
    frames.resize(f + frameSize);
    SquishFrame frame{
        kFrameSignature, i + 1 < count ? at + frameSize : 0, i > 0 ? at - frameSize : 0, dataLength, dataLength, 0,
        kFrameTypeNormal};
    encodeFrame(frame, &frames[f]);
    writeU32(h.umsgid, i + 1);
    std::memcpy(&frames[f + kFrameHeaderSize], &h, kHeaderRecordSize);
    std::memcpy(&frames[f + kFrameHeaderSize + kHeaderRecordSize], text.data(), text.size());
    index.resize(index.size() + kIndexRecordSize);
    encodeIndex({at, i + 1, squishIndexHash(h)}, &index[index.size() - kIndexRecordSize]);
    if ((i + 1) % block == 0 || i + 1 == count) {
      uint32_t firstOfBlock = i - (i % block);
      mustSucceed(writeAt(sqd, frames.data(), frames.size(), kBaseHeaderSize + uint64_t(firstOfBlock) * frameSize));
      mustSucceed(writeAt(sqi, index.data(), index.size(), uint64_t(i - (i % block)) * kIndexRecordSize));
      frames.clear();
      index.clear();
    }
  }
  SquishBase base;
  freshBase(&base);
  base.numMsg = base.highMsg = count;
  base.uid = count + 1;
  base.beginFrame = kBaseHeaderSize;
  base.lastFrame = kBaseHeaderSize + (count - 1) * frameSize;
  base.endFrame = kBaseHeaderSize + count * frameSize;
  uint8_t header[kBaseHeaderSize];
  encodeBase(base, header);
  writeU32(header + kBaseMaxMsgOffset, maxMsg);
  mustSucceed(writeAt(sqd, header, sizeof header, 0));
  mustSucceed(syncFile(sqd));
  mustSucceed(syncFile(sqi));
  mustSucceed(closeFile(&sqd));
  mustSucceed(closeFile(&sqi));
}

std::string readAll(const std::string& path, uint64_t offset, uint64_t size) {
  File file;
  mustSucceed(openFile(path, kOpenRead, &file));
  std::string bytes(size, '\0');
  mustSucceed(readAt(file, bytes.data(), size, offset));
  mustSucceed(closeFile(&file));
  return bytes;
}

void writeAll(const std::string& path, uint64_t offset, const std::string& bytes, int64_t truncateTo) {
  File file;
  mustSucceed(openFile(path, kOpenWrite, &file));
  mustSucceed(writeAt(file, bytes.data(), bytes.size(), offset));
  if (truncateTo >= 0) mustSucceed(truncateFile(file, uint64_t(truncateTo)));
  mustSucceed(syncFile(file));
  mustSucceed(closeFile(&file));
}

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// One post of one message; true when it got through.
bool postMessage(const std::string& path) {
  Area* area = nullptr;
  bool ok = openArea(path.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area).ok() && lockArea(area).ok();
  MessageHeader h = benchHeader("trimming");
  Message* m = ok ? createMessage(area, 0, 0) : nullptr;
  uint32_t length = uint32_t(text.size() + 1);
  ok = m && writeMessage(m, 0, &h, nullptr, 0, length, 0, nullptr).ok() &&
       writeMessage(m, 1, nullptr, text.c_str(), length, length, 0, nullptr).ok();
  ok = m && closeMessage(m).ok() && ok;
  return area && closeArea(area).ok() && ok;
}

// The post in a new process of this program, which writes its peak memory
// (VmHWM, KiB: that of its own address space, whatever this process holds)
// to `report`; the post's wall time and that peak.
void postOnce(const std::string& path, double* took, long* peakKib) {
  std::string report = benchScratch() + "/peak";
  auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  std::string self = "/proc/self/exe";
  char* args[] = {self.data(), const_cast<char*>("--post"), const_cast<char*>(path.c_str()), report.data(), nullptr};
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, args, environ) != 0) child = -1;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_squish_trim: the post failed\n");
    std::exit(1);
  }
  *took = seconds(start);
  FILE* in = std::fopen(report.c_str(), "r");
  if (!in || std::fscanf(in, "%ld", peakKib) != 1) *peakKib = -1;
  if (in) std::fclose(in);
}

long peakOfThisProcess() {
  FILE* in = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  while (in && std::fgets(line, sizeof line, in))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  if (in) std::fclose(in);
  return kib;
}

// The floor: the index's bytes written over a file of that size, synced.
double rewriteOnce(const std::string& path, const std::string& bytes) {
  auto start = std::chrono::steady_clock::now();
  File file;
  mustSucceed(openFile(path, kOpenWrite | kOpenCreate, &file));
  mustSucceed(writeAt(file, bytes.data(), bytes.size(), 0));
  mustSucceed(syncFile(file));
  mustSucceed(closeFile(&file));
  return seconds(start);
}

std::string minMedian(std::vector<double> v, double scale, const char* unit) {
  std::sort(v.begin(), v.end());
  char out[64];
  std::snprintf(out, sizeof out, "%.3f / %.3f%s", v.front() * scale, v[(v.size() - 1) / 2] * scale, unit);
  return out;
}

void row(const char* name, uint32_t count, uint32_t maxMsg, int pairs) {
  std::string path = benchScratch() + "/trim" + std::to_string(count);
  buildBase(path, count, maxMsg);
  // What a post changes: the header and frames near the front (the deleted
  // ones, their neighbours), the old last frame, the whole .sqi, and what it
  // appends; put back from these copies.
  File probe;
  mustSucceed(openFile(path + ".sqd", kOpenRead, &probe));
  uint64_t sqdSize = uint64_t(fileSizeOr(probe, 0));
  mustSucceed(closeFile(&probe));
  mustSucceed(openFile(path + ".sqi", kOpenRead, &probe));
  uint64_t sqiSize = uint64_t(fileSizeOr(probe, 0));
  mustSucceed(closeFile(&probe));
  uint64_t front = std::min<uint64_t>(sqdSize, uint64_t(count - maxMsg + 2) * 300 + 4096);
  const std::string sqdFront = readAll(path + ".sqd", 0, front);
  const std::string sqdBack = readAll(path + ".sqd", sqdSize - 4096, 4096);
  const std::string sqi = readAll(path + ".sqi", 0, sqiSize);
  std::string floorPath = benchScratch() + "/floor";
  std::vector<double> posts, floors, ratios;
  long peak = 0;
  for (int i = 0; i < pairs; i++) {
    double floor = rewriteOnce(floorPath, sqi);
    double post = 0;
    long kib = 0;
    postOnce(path, &post, &kib);
    peak = std::max(peak, kib);
    posts.push_back(post);
    floors.push_back(floor);
    ratios.push_back(post / floor);
    writeAll(path + ".sqd", 0, sqdFront, -1);
    writeAll(path + ".sqd", sqdSize - 4096, sqdBack, int64_t(sqdSize));
    writeAll(path + ".sqi", 0, sqi, int64_t(sqiSize));
  }
  std::printf("%-40s post %s  index rewrite %s  ratio %s (goal <= 1.5)  peak %.1f MB (goal < 8)\n", name,
              minMedian(posts, 1, " s").c_str(), minMedian(floors, 1, " s").c_str(), minMedian(ratios, 1, "").c_str(),
              double(peak) / 1024);
  std::fflush(stdout);
  (void)removeFile(path + ".sqd");
  (void)removeFile(path + ".sqi");
  (void)removeFile(floorPath);
}

}  // namespace

int main(int argc, char** argv) {
  // The steps on their own, for a profiler: --build PATH COUNT MAX_MSG, --post PATH [REPORT].
  if (argc >= 3 && std::strcmp(argv[1], "--post") == 0) {
    bool ok = postMessage(argv[2]);
    FILE* out = argc == 4 ? std::fopen(argv[3], "w") : nullptr;
    if (out) std::fprintf(out, "%ld\n", peakOfThisProcess());
    if (out) std::fclose(out);
    return ok ? 0 : 1;
  }
  if (argc == 5 && std::strcmp(argv[1], "--build") == 0) {
    buildBase(argv[2], uint32_t(std::atol(argv[3])), uint32_t(std::atol(argv[4])));
    return 0;
  }
  int pairs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (pairs < 1) pairs = 5;
  std::printf("min / median of %d interleaved pairs (the machine may be shared: read the medians with care)\n", pairs);
  row("1 message into 1,000,000 (max_msg 1,000,000)", 1000000, 1000000, pairs);
  row("1 message into 100,000 (max_msg 1,000)", 100000, 1000, pairs);
  rmdir(benchScratch().c_str());
  return 0;
}
