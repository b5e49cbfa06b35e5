// Binary files, names and locks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstring>

#include "platform/platform.h"
#include "platform/power_cut.h"
#include "platform/regular_file.h"
#include "platform/temp_number.h"

namespace {

// Keeps writing until every byte is stored, because pwrite may take less than it was given: of 100
// bytes at offset 0, a call that takes 60 leaves 40 to write at offset 60. On false, errno holds
// the cause for the caller's osFailure, and a first part may already be in the file.
bool writeAll(int fd, const char* p, size_t size, uint64_t offset) {
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Zero bytes taken sets no errno and would repeat forever, so it ends here as a full disk.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

// A failure of a name-changing call that involves two paths.
Status twoPathFailure(const std::string& from, const std::string& to) { return osFailure(from + " -> " + to); }

// A name about to be made: its directory resolved, the name itself as built.
std::string newNamePath(const std::string& path) {
  // For "OUT\New.pkt" beside an existing directory "out" this gives "out/New.pkt". A name straight
  // under the root has an empty directory part, which resolves to nothing, so "/x" stays "/x".
  std::string native = nativePath(path);
  size_t slash = native.rfind('/');
  return slash == std::string::npos ? native : resolvePath(native.substr(0, slash)) + "/" + native.substr(slash + 1);
}

}  // namespace

// fd is -1 until the open has succeeded, so closeFile after a failure does nothing, and path is
// set first so that it is there in either case.
Status openFile(const std::string& path, int flags, File* file) {
  file->fd = -1;
  file->path = path;
  if (path.empty()) return failure(StatusCode::notFound, "(empty path)", "no file named");
  if (injectFault(kFaultOpen)) return osFailure(path);
  // kOpenRead is not tested: a file is read-only when kOpenWrite is absent. Writing opens with
  // O_RDWR, the mode isWritable looks for.
  int os = (flags & kOpenWrite) ? O_RDWR : O_RDONLY;
  if (flags & kOpenCreate) os |= O_CREAT;
  if (flags & kOpenExclusive) os |= O_EXCL;
  if (flags & kOpenTruncate) os |= O_TRUNC;
  os |= O_CLOEXEC;
  std::string target = (flags & kOpenCreate) && (flags & kOpenExclusive) ? newNamePath(path) : resolvePath(path);
  // Must be asked before the open, after which a created file could not be told from one that was
  // there. The extra access call is made only while the power-cut model is tracking.
  bool isNew = (flags & kOpenCreate) && powerCutTracking() && access(target.c_str(), F_OK) != 0;
  int fd;
  if (flags & kOpenRegularOnly) {
    Status status = openRegularFile(path, os & ~O_CLOEXEC, &fd);
    if (!status.ok()) return status;
  } else {
    do {
      // The process's umask takes its bits out of 0666.
      fd = open(target.c_str(), os, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return osFailure(path);
    if (isNew) powerCutNameAdded(target, false);
  }
  file->fd = fd;
  return {};
}

// The descriptor is forgotten before close is called: Linux releases it even when close reports an
// error, so a second close could hit a file that was opened since under the same number.
Status closeFile(File* file) {
  if (file->fd < 0) return {};
  int fd = file->fd;
  file->fd = -1;
  if (close(fd) != 0) return osFailure(file->path);
  return {};
}

// Both offset and size move with each partial read, so their sum stays the end of the requested
// range. A read of 50 bytes at 100 that gets 20 and then meets the end reports byte 120 + 30 =
// 150.
Status readAt(const File& file, void* data, size_t size, uint64_t offset) {
  if (injectFault(kFaultRead)) return osFailure(file.path);
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = pread(file.fd, p, size, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return osFailure(file.path);
    }
    if (n == 0)
      return failure(StatusCode::corrupt, file.path,
                     "ends before byte " + std::to_string(offset + size) + " that was to be read");
    p += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return {};
}

Status writeAt(const File& file, const void* data, size_t size, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  // Passing true makes injectFault return even in crash mode, so that crashInWrite can first store
  // what the plan allows, such as 50 bytes of a write of 100. Without it the process would end
  // before the write left any trace.
  if (injectFault(kFaultWrite, true)) {
    if (faultPlan.crash) crashInWrite(file.fd, p, size, offset);
    return osFailure(file.path);
  }
  // The model hears of a change before it happens; syncFile tells it when the content has become
  // durable.
  powerCutBeforeChange(file.fd);
  if (!writeAll(file.fd, p, size, offset)) return osFailure(file.path);
  return {};
}

// A size beyond the present end extends the file with zero bytes.
Status truncateFile(const File& file, uint64_t size) {
  if (injectFault(kFaultTruncate)) return osFailure(file.path);
  powerCutBeforeChange(file.fd);
  if (ftruncate(file.fd, off_t(size)) != 0) return osFailure(file.path);
  return {};
}

Status syncFile(const File& file) {
  if (injectFault(kFaultSync)) return osFailure(file.path);
  if (fsync(file.fd) != 0) return osFailure(file.path);
  // Reached only after fsync succeeded, so a failed sync never counts as durable in the model.
  powerCutFileSynced(file.fd);
  return {};
}

Status syncDirectory(const std::string& path) {
  if (injectFault(kFaultSync)) return osFailure(path);
  std::string dir = path.empty() ? "." : resolvePath(path);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osFailure(path);
  // The failure is built before close, which could overwrite errno, and the descriptor is closed
  // on both outcomes.
  Status status;
  if (fsync(fd) != 0) status = osFailure(path);
  close(fd);
  if (status.ok()) powerCutDirectorySynced(dir);
  return status;
}

Status fileSize(const File& file, uint64_t* size) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) return osFailure(file.path);
  *size = uint64_t(st.st_size);
  return {};
}

int64_t fileSizeOr(const File& file, int64_t fallback) {
  uint64_t size = 0;
  return fileSize(file, &size).ok() ? int64_t(size) : fallback;
}

Status linkNoReplace(const std::string& from, const std::string& to) {
  if (injectFault(kFaultName)) return twoPathFailure(from, to);
  // Since only the directory is resolved, an existing name that differs from `to` in case alone is
  // no clash here. renameNoReplace resolves the whole of `to` and does meet such a name.
  std::string target = newNamePath(to);
  if (link(resolvePath(from).c_str(), target.c_str()) != 0) return twoPathFailure(from, to);
  powerCutNameAdded(target, false);
  return {};
}

Status regularFileModified(const std::string& path, time_t* when) {
  struct stat st;
  if (lstat(resolvePath(path).c_str(), &st) != 0) return osFailure(path);
  if (!S_ISREG(st.st_mode)) return failure(StatusCode::invalid, path, "not a regular file");
  *when = st.st_mtime;
  return {};
}

bool isWritable(const File& file) {
  int flags = file.isOpen() ? fcntl(file.fd, F_GETFL) : -1;
  return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

Status renameNoReplace(const std::string& from, const std::string& to) {
  if (injectFault(kFaultName)) return twoPathFailure(from, to);
  std::string source = resolvePath(from), target = resolvePath(to);
  powerCutBeforeRename(source, target);
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  // errno is kept across the call to the model, since both the test below and twoPathFailure
  // depend on it.
  int error = errno;
  powerCutRemoveFailed(target);
  errno = error;
  // EINVAL and ENOSYS mean that the file system or the kernel lacks this kind of rename. Any other
  // error, such as a taken name, is final.
  if (errno != EINVAL && errno != ENOSYS) return twoPathFailure(from, to);
  // The link comes before the unlink so that the file has a name at every moment, and link itself
  // refuses an existing target.
  if (link(source.c_str(), target.c_str()) != 0) return twoPathFailure(from, to);
  powerCutNameAdded(target, false);
  powerCutBeforeRemove(source);
  if (unlink(source.c_str()) != 0) powerCutRemoveFailed(source);  // a second name left is harmless: the target is whole
  return {};
}

Status removeFile(const std::string& path) {
  if (path.empty()) return failure(StatusCode::notFound, "(empty path)", "no file named");
  if (injectFault(kFaultName)) return osFailure(path);
  std::string target = resolvePath(path);
  powerCutBeforeRemove(target);
  if (unlink(target.c_str()) != 0) {
    // Saved for the same reason as in renameNoReplace: the model's call may change errno.
    int error = errno;
    powerCutRemoveFailed(target);
    return osFailure(path, error);
  }
  return {};
}

namespace {

// A lock of the file's first byte, of the given type, held by the open file
// description rather than the process.
struct flock firstByteLock(short type) {
  // The length of 1 matters, as 0 would lock to the end of the file however far it grows. The byte
  // need not exist, so an empty file can be locked too.
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

}  // namespace

Status lockFirstByte(const File& file, int waitSeconds, int waitedBefore) {
  if (injectFault(kFaultLock)) return osFailure(file.path);
  // A file this user may only read was opened read-only: a write lock on it
  // would fail with "Bad file descriptor", which names no cause.
  if (!isWritable(file)) return failure(StatusCode::denied, file.path, "permission denied: this user may not write it");
  struct flock lock = firstByteLock(F_WRLCK);
  // A negative wait counts as zero. The lock is tried before the clock is looked at, so even a
  // wait of 0 makes one attempt.
  uint64_t deadline = millisecondsSinceEpoch() + uint64_t(waitSeconds > 0 ? waitSeconds : 0) * 1000u;
  for (;;) {
    if (fcntl(file.fd, F_OFD_SETLK, &lock) == 0) return {};
    // EACCES and EAGAIN mean that another holder has the lock; they and an interrupted call are
    // tried again every 20 ms until the deadline.
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return osFailure(file.path);
    if (millisecondsSinceEpoch() >= deadline)
      return failure(StatusCode::busy, file.path,
                     "locked by another program for " + std::to_string(waitedBefore + waitSeconds) + " s");
    usleep(20000);
  }
}

void unlockFirstByte(const File& file) {
  struct flock lock = firstByteLock(F_UNLCK);
  fcntl(file.fd, F_OFD_SETLK, &lock);
}

Status readWholeFile(const std::string& path, std::string* bytes, int extraFlags) {
  File file;
  Status status = openFile(path, kOpenRead | extraFlags, &file);
  if (!status.ok()) return status;
  // The size is taken once: bytes added later are not read, and a file that shrinks meanwhile
  // makes readAt fail with code corrupt. An empty file makes no read call, so a fault plan counts
  // none for it.
  uint64_t size = 0;
  status = fileSize(file, &size);
  if (status.ok()) {
    bytes->assign(size_t(size), '\0');
    if (size > 0) status = readAt(file, bytes->data(), bytes->size(), 0);
  }
  (void)closeFile(&file);  // opened for reading: a close has nothing to report
  return status;
}

uint64_t nextTempNumber() {
  // One run numbers its own files on from where it left off, so the many
  // parts of a post do not probe each other's names.
  static uint64_t seq = (millisecondsSinceEpoch() + uint64_t(getpid()) * 7919) % 1000000;
  return seq++ % 1000000;
}

Status createNewTempFile(const std::string& dir, const std::string& prefix, const std::string& suffix, File* file,
                         std::string* path) {
  // The exclusive open both tests and claims a name, so no other writer can slip in between. Each
  // taken name leads to the next number; *path holds the last name tried, even on failure.
  NameClaim claim;
  do *path = dir + "/" + prefix + std::to_string(nextTempNumber()) + suffix;
  while (tryNextName(&claim, openFile(*path, kOpenWrite | kOpenCreate | kOpenExclusive, file)));
  // The refusal concerns the directory, so the reason names it instead of a temporary file that
  // was never made.
  if (claim.last.code == StatusCode::denied)
    return failure(StatusCode::denied, dir, "permission denied: this user may not create files in it");
  return claimResult(claim, dir, "temporary file name");
}
