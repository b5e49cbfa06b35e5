// Reserving MSGID serials in the shared state file.
#include "compose/msgid_sequencer.h"

#include <cstdio>

#include "core/settings.h"
#include "platform/platform.h"

namespace {

// Makes every missing directory above path, each made durable in its parent.
Status makeParents(const std::string& path) {
  std::string dir = parentDirectory(nativePath(path));
  if (dir == "." || dir == "/" || isDirectory(dir)) return {};
  Status status = makeParents(dir);
  if (status.ok()) status = makeDirectory(dir);
  if (status.code == StatusCode::exists) status = {};  // another run made it first
  if (status.ok()) status = syncDirectory(parentDirectory(dir));
  return status;
}

// Eight hex digits, then a line end (which a value written by hand may lack).
bool parseValue(const char* bytes, uint64_t size, uint32_t* value) {
  if (size < uint64_t(kSequencerValueSize) - 1 || size > uint64_t(kSequencerValueSize)) return false;
  uint32_t v = 0;
  for (int i = 0; i < kSequencerValueSize - 1; i++) {
    char c = bytes[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    v = v << 4 | uint32_t(digit);
  }
  *value = v;
  return size == uint64_t(kSequencerValueSize) - 1 || bytes[kSequencerValueSize - 1] == '\n';
}

bool firstWriteCutShort(const char* bytes, uint64_t size) {
  if (size >= uint64_t(kSequencerValueSize) - 1) return false;
  for (uint64_t i = 0; i < size; i++)
    if (!((bytes[i] >= '0' && bytes[i] <= '9') || (bytes[i] >= 'a' && bytes[i] <= 'f'))) return false;
  return true;
}

// Under the lock: read, raise, store, sync.
Status reserveLocked(const File& file, uint32_t count, uint32_t clockReading, uint32_t* first) {
  uint64_t size = 0;
  Status status = fileSize(file, &size);
  if (!status.ok()) return status;
  uint32_t stored = 0;
  char bytes[kSequencerValueSize];
  if (size > 0 && size <= uint64_t(kSequencerValueSize)) status = readAt(file, bytes, size_t(size), 0);
  if (!status.ok()) return status;
  // Values are written whole over whole values, so a file of fewer digits is
  // a first write cut short; no serial of it was ever used.
  if (!parseValue(bytes, size, &stored) && !firstWriteCutShort(bytes, size))
    return failure(StatusCode::corrupt, file.path, "holds no serial (8 hex digits and a line end expected)");
  uint32_t start = stored > clockReading ? stored : clockReading;
  char next[kSequencerValueSize + 1];
  std::snprintf(next, sizeof next, "%08x\n", unsigned(start + count));
  status = writeAt(file, next, kSequencerValueSize, 0);
  if (status.ok()) status = syncFile(file);
  if (status.ok()) *first = start;
  return status;
}

}  // namespace

Status sequencerPath(std::string* path) {
  if (!settings.sequencerPath.empty()) {
    *path = settings.sequencerPath;
    return {};
  }
  // The XDG rules ignore a relative XDG_STATE_HOME.
  std::string state = environmentValue("XDG_STATE_HOME");
  if (state.empty() || state[0] != '/') {
    std::string home = environmentValue("HOME");
    if (home.empty())
      return failure(StatusCode::notFound, "MSGID sequencer", "neither XDG_STATE_HOME nor HOME is set");
    state = home + "/.local/state";
  }
  *path = state + "/" + kSequencerDirectory + "/" + kSequencerFileName;
  return {};
}

Status reserveSerials(const std::string& path, uint32_t count, uint32_t clockReading, uint32_t* first) {
  bool isNew = !pathExists(path);
  Status status = isNew ? makeParents(path) : Status{};
  File file;
  if (status.ok()) status = openFile(path, kOpenWrite | kOpenCreate, &file);
  // A new name must be durable before a serial stored under it counts.
  if (status.ok() && isNew) status = syncDirectory(parentDirectory(nativePath(path)));
  if (status.ok()) status = lockFirstByte(file, kSequencerLockWaitSeconds);
  if (status.ok()) {
    status = reserveLocked(file, count, clockReading, first);
    unlockFirstByte(file);
  }
  closeFile(&file);
  return status;
}
