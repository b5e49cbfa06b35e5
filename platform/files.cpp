// Binary files, names, locks and the fault plan that tests use.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FaultPlan faultPlan;

namespace {

// Counts one change to the file system. Returns true when this change is the
// one the fault plan fails (errno is then EIO). In crash mode the caller has
// done its partial work already when it calls crashNow().
bool injectFault() {
  if (faultPlan.failAt <= 0) return false;
  if (++faultPlan.changes != faultPlan.failAt) return false;
  errno = EIO;
  return true;
}

[[noreturn]] void crashNow() { _exit(faultPlan.crashExitCode); }

bool writeAll(int fd, const char* p, size_t size, uint64_t offset) {
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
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

}  // namespace

int openFile(const std::string& path, int flags) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  int os = (flags & openWrite) ? O_RDWR : O_RDONLY;
  if (flags & openCreate) os |= O_CREAT;
  if (flags & openExclusive) os |= O_EXCL;
  if (flags & openTruncate) os |= O_TRUNC;
  os |= O_CLOEXEC;
  std::string target = resolvePath(path);
  if ((flags & openCreate) && (flags & openExclusive)) {
    std::string native = nativePath(path);
    size_t slash = native.rfind('/');
    target = slash == std::string::npos
                 ? native
                 : resolvePath(native.substr(0, slash)) + "/" + native.substr(slash + 1);
  }
  int fd;
  do {
    fd = open(target.c_str(), os, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool closeFile(int fd) { return close(fd) == 0; }

bool readAt(int fd, void* data, size_t size, uint64_t offset) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;  // short file
      return false;
    }
    p += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

bool writeAt(int fd, const void* data, size_t size, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  if (injectFault()) {
    if (faultPlan.crash) {
      writeAll(fd, p, size / 2, offset);
      crashNow();
    }
    return false;
  }
  return writeAll(fd, p, size, offset);
}

bool truncateFile(int fd, uint64_t size) {
  if (injectFault()) {
    if (faultPlan.crash) crashNow();
    return false;
  }
  return ftruncate(fd, off_t(size)) == 0;
}

bool syncFile(int fd) {
  if (injectFault()) {
    if (faultPlan.crash) crashNow();
    return false;
  }
  return fsync(fd) == 0;
}

bool syncDirectory(const std::string& path) {
  if (injectFault()) {
    if (faultPlan.crash) crashNow();
    return false;
  }
  int fd = open(path.empty() ? "." : resolvePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

int64_t fileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool linkNoReplace(const std::string& from, const std::string& to) {
  if (injectFault()) {
    if (faultPlan.crash) crashNow();
    return false;
  }
  return link(resolvePath(from).c_str(), resolvePath(to).c_str()) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
  if (injectFault()) {
    if (faultPlan.crash) crashNow();
    return false;
  }
  return rename(resolvePath(from).c_str(), resolvePath(to).c_str()) == 0;
}

bool removeFile(const std::string& path) {
  if (path.empty()) return false;
  if (injectFault()) {
    if (faultPlan.crash) crashNow();
    return false;
  }
  return unlink(resolvePath(path).c_str()) == 0;
}

LockResult lockFirstByte(int fd, int waitSeconds) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  uint64_t deadline = millisecondsSinceEpoch() + uint64_t(waitSeconds > 0 ? waitSeconds : 0) * 1000u;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return LockResult::locked;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return LockResult::failed;
    if (millisecondsSinceEpoch() >= deadline) return LockResult::busy;
    usleep(20000);
  }
}

bool unlockFirstByte(int fd) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

std::string lastErrorText() { return std::strerror(errno); }
