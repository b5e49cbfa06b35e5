// Fills an area with short messages, so that the cost of one post can be
// measured against the size of the area it goes into.
//   Squish or JAM: COUNT messages appended through the library in batches
//   (one lock and one commit per batch; run it on tmpfs for speed).
//   *.MSG: one message written through the library, then hard links of it
//   up to COUNT files (numbering sees only directory entries anyway).
// Usage: bench_fill_area AREA COUNT   (AREA as quillox -M takes it; it must exist)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

constexpr int kBatch = 50000;
constexpr int kLinksPerFile = 50000;

bool writeCopy(const std::string& path, const std::string& bytes) {
  File file;
  Status status = openFile(path, kOpenWrite | kOpenCreate | kOpenExclusive, &file);
  if (status.ok()) status = writeAt(file, bytes.data(), bytes.size(), 0);
  Status closed = closeFile(&file);
  return status.ok() && closed.ok();
}

bool appendBatch(const AreaSpec& spec, int count) {
  Area* area = nullptr;
  Status status = openArea(spec.path.c_str(), kAreaOpenExisting, areaTypeCode(spec, false), &area);
  if (status.ok()) status = lockArea(area);
  static const char control[] = "\x01MSGID: 2:240/5 00000001";
  static const char text[] = "Filler text\r";
  MessageHeader header = benchHeader("Filler");
  for (int i = 0; status.ok() && i < count; i++) {
    Message* message = createMessage(area, 0, 0);
    status = writeMessage(message, 0, &header, nullptr, 0, sizeof text, sizeof control, control);
    if (status.ok()) status = writeMessage(message, 1, nullptr, text, sizeof text, sizeof text, 0, nullptr);
    Status stored = closeMessage(message);
    if (status.ok()) status = stored;
  }
  if (area) {
    Status closed = closeArea(area);
    if (status.ok()) status = closed;
  }
  if (!status.ok()) std::fprintf(stderr, "bench_fill_area: %s\n", status.reason.c_str());
  return status.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) < 1) {
    std::fprintf(stderr, "usage: %s AREA COUNT\n", argv[0]);
    return 2;
  }
  AreaSpec spec = parseAreaSpec(argv[1]);
  int count = std::atoi(argv[2]);
  ApiStartup startup{0, 2};
  openApi(&startup);
  if (spec.format->id == AreaFormat::msgDir) {
    if (!appendBatch(spec, 1)) return 1;
    // Echomail numbers from 2 (1.msg is the scanner's mark): the one written
    // is 2.msg. A file takes at most 65,000 links on ext4, so every
    // kLinksPerFile names a copy of it starts anew.
    std::string first = spec.path + "/2.msg", bytes;
    if (!readWholeFile(first, &bytes).ok()) return 1;
    std::string source = first;
    for (int n = 3; n < count + 2; n++) {
      std::string name = spec.path + "/" + std::to_string(n) + ".msg";
      bool copy = (n - 2) % kLinksPerFile == 0;
      if (copy ? !writeCopy(name, bytes) : link(source.c_str(), name.c_str()) != 0) {
        std::perror(name.c_str());
        return 1;
      }
      if (copy) source = name;
    }
  } else {
    for (int done = 0; done < count; done += kBatch)
      if (!appendBatch(spec, count - done < kBatch ? count - done : kBatch)) return 1;
  }
  closeApi();
  return 0;
}
