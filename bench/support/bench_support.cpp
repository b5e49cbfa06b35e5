/*
 * Supplies the setup the benchmarks share, where any failure ends the process before a figure is
 * taken.
 */
#include "bench/support/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

std::string newBenchDirectory() {
  const char* dir = std::getenv("QUILLOX_BENCH_DIR");
  std::string base = std::string(dir && *dir ? dir : "/tmp") + "/quillox-bench-XXXXXX";
  // mkdtemp fills in the X's in place, so it needs a writable copy ending in NUL.
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) std::abort();
  return name.data();
}

const std::string& benchScratch() {
  // The static is initialised once, so later calls return the same path and files built separately
  // land together.
  static std::string dir = newBenchDirectory();
  return dir;
}

MessageHeader benchHeader(const char* subject) {
  MessageHeader h{};
  writeU32(h.attributes, kAttrLocal);
  std::strcpy(h.fromName, "Bench");
  std::strcpy(h.toName, "All");
  // The header starts zeroed and the last byte is left alone, so a longer subject is cut but still
  // ends in NUL.
  std::strncpy(h.subject, subject, sizeof h.subject - 1);
  writeAddress(h.origin, {2, 240, 5, 0});
  writeAddress(h.destination, {2, 240, 5, 0});
  return h;
}

void writeBenchFile(const std::string& path, const void* data, size_t size) {
  File file;
  mustSucceed(openFile(path, kOpenWrite | kOpenCreate | kOpenTruncate, &file));
  if (size) mustSucceed(writeAt(file, data, size, 0));
  mustSucceed(closeFile(&file));
}

void mustSucceed(const Status& status) {
  if (status.ok()) return;
  printReason("bench", status.reason);
  std::exit(1);
}
