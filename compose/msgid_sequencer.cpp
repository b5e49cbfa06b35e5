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

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Eight hex digits, then a line end (which a value written by hand may lack).
bool parseValue(const char* bytes, uint64_t size, uint32_t* value) {
  if (size < uint64_t(kSequencerValueSize) - 1 || size > uint64_t(kSequencerValueSize)) return false;
  uint32_t v = 0;
  for (int i = 0; i < kSequencerValueSize - 1; i++) {
    char c = bytes[i];
    int digit = hexDigit(c);
    if (digit < 0) return false;
    v = v << 4 | uint32_t(digit);
  }
  *value = v;
  return size == uint64_t(kSequencerValueSize) - 1 || bytes[kSequencerValueSize - 1] == '\n';
}

bool firstWriteCutShort(const char* bytes, uint64_t size) {
  if (size >= uint64_t(kSequencerValueSize) - 1) return false;
  for (uint64_t i = 0; i < size; i++)
    if (hexDigit(bytes[i]) < 0) return false;
  return true;
}

// Under the lock: read, raise, store, sync.
Status reserveLocked(const File& file, uint32_t count, uint32_t clockReading, uint32_t* first, uint32_t* storedAhead) {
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
  // Serials are compared on the circle of 2^32: the clock is taken when it
  // is ahead of the stored value by less than half the circle, else the
  // stored value goes on. So a value that wrapped past ffffffff while the
  // clock is behind it goes on from its small number, and no serial handed
  // out in the last 2^32 comes again.
  bool hasSerial = parseValue(bytes, size, &stored);
  uint32_t clockAhead = clockReading - stored;
  uint32_t start = (!hasSerial || clockAhead < 0x80000000u) ? clockReading : stored;
  if (storedAhead) *storedAhead = start == stored ? stored - clockReading : 0;
  char next[kSequencerValueSize + 1];
  std::snprintf(next, sizeof next, "%08x\n", unsigned(start + count));
  status = writeAt(file, next, kSequencerValueSize, 0);
  if (status.ok()) status = syncFile(file);
  if (status.ok()) *first = start;
  return status;
}

// The node's file appears under its name already open to every user: it is
// made under a temporary name, opened up, then linked into place. Made in
// place, another user's run could meet it between the create and the chmod
// and be refused. A run that loses the race to link uses the winner's file.
Status placeSharedFile(const std::string& path) {
  std::string dir = parentDirectory(nativePath(path));
  File temp;
  std::string tempPath;
  Status status = createNewTempFile(dir, "quillox-", ".tmp", &temp, &tempPath);
  if (!status.ok()) return status;
  status = shareWithAllUsers(temp);
  Status closed = closeFile(&temp);
  if (status.ok()) status = closed;
  if (status.ok()) {
    Status linked = linkNoReplace(tempPath, path);
    if (!linked.ok() && linked.code != StatusCode::exists) status = linked;
  }
  (void)removeFile(tempPath);
  return status;
}

}  // namespace

std::string nodeStateDirectoryFor(const std::string& programFile) {
  std::string subdirectory = kStateSubdirectory;
  std::string programDir = std::string("/") + kProgramSubdirectory;
  std::string dir = parentDirectory(programFile);
  bool installed = dir.size() >= programDir.size() &&
                   dir.compare(dir.size() - programDir.size(), std::string::npos, programDir) == 0;
  if (subdirectory.empty() || programFile.empty() || programFile[0] != '/' || !installed) return kNodeStateDirectory;
  std::string prefix = dir.substr(0, dir.size() - programDir.size());
  if (prefix.empty() || prefix == "/usr") return "/" + subdirectory;
  return prefix + "/" + subdirectory;
}

std::string sequencerPath() {
  if (!settings.sequencerPath.empty()) return settings.sequencerPath;
  std::string directory = environmentValue("QUILLOX_STATE_DIR");
  if (directory.empty()) directory = nodeStateDirectoryFor(programPath(nullptr));
  return directory + "/" + kSequencerFileName;
}

Status reserveSerials(const std::string& path, uint32_t count, uint32_t clockReading, uint32_t* first, bool isNodeFile,
                      uint32_t* storedAhead) {
  bool isNew = !pathExists(path);
  // The node's directory comes with the install; making it here would hide
  // a missing install (or a HOME that is not there) behind a private sequence.
  Status status;
  if (isNew && !isNodeFile) status = makeParents(path);
  if (isNew && isNodeFile && !isDirectory(parentDirectory(nativePath(path))))
    status = failure(StatusCode::notFound, parentDirectory(nativePath(path)),
                     "the MSGID sequencer's directory does not exist (the install makes it; or name a file with "
                     "Sequencer:)");
  // A FIFO or device named as the file would block or swallow the serial.
  if (status.ok() && !isNew && !isRegularFile(path)) status = failure(StatusCode::ioError, path, "not a regular file");
  // Every user of the node draws from the node's file, whatever the umask.
  if (status.ok() && isNew && isNodeFile) status = placeSharedFile(path);
  File file;
  if (status.ok()) status = openFile(path, kOpenWrite | kOpenCreate, &file);
  // A new name must be durable before a serial stored under it counts.
  if (status.ok() && isNew) status = syncDirectory(parentDirectory(nativePath(path)));
  if (status.ok()) status = lockFirstByte(file, kSequencerLockWaitSeconds);
  if (status.ok()) {
    status = reserveLocked(file, count, clockReading, first, storedAhead);
    unlockFirstByte(file);
  }
  (void)closeFile(&file);  // the serial is synced under the lock, or the failure is in status
  return status;
}

Status checkSequencer(const std::string& path, bool isNodeFile) {
  std::string dir = parentDirectory(nativePath(path));
  if (!pathExists(path)) {
    if (isNodeFile && !isDirectory(dir))
      return failure(StatusCode::notFound, dir,
                     "the MSGID sequencer's directory does not exist (the install makes it; or name a file with "
                     "Sequencer:)");
    // A named file is made with its directories: the nearest that exists must be one.
    while (!isNodeFile && dir != "." && dir != "/" && !pathExists(dir)) dir = parentDirectory(dir);
    if (!isNodeFile && pathExists(dir) && !isDirectory(dir))
      return failure(StatusCode::ioError, dir, "not a directory; the MSGID sequencer cannot be made below it");
    return {};
  }
  if (!isRegularFile(path)) return failure(StatusCode::ioError, path, "not a regular file");
  File file;
  Status status = openFile(path, kOpenWrite, &file);  // opened, never written
  uint64_t size = 0;
  if (status.ok()) status = fileSize(file, &size);
  char bytes[kSequencerValueSize];
  if (status.ok() && size > 0 && size <= uint64_t(kSequencerValueSize)) status = readAt(file, bytes, size_t(size), 0);
  uint32_t stored = 0;
  if (status.ok() && !parseValue(bytes, size, &stored) && !firstWriteCutShort(bytes, size))
    status = failure(StatusCode::corrupt, path, "holds no serial (8 hex digits and a line end expected)");
  (void)closeFile(&file);  // opened for a check only
  return status;
}
