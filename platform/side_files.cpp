// Small files a run leaves beside its post: the toss log, the flag, the run
// log; and the parents a new area needs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/regular_file.h"

// Creates the file if need be and appends bytes under an exclusive lock. When a write fails, the
// part written before it stays in the file.
Status appendLocked(const std::string& path, const std::string& bytes) {
  if (injectFault(kFaultOpen)) return osFailure(path);
  int fd;
  Status opened = openRegularForWriting(path, O_WRONLY | O_APPEND | O_CREAT, &fd);
  if (!opened.ok()) return opened;
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file
  int locked;
  // A signal can end the wait early with EINTR; the wait then starts again, with no time limit.
  while ((locked = fcntl(fd, F_SETLKW, &lock)) != 0 && errno == EINTR) {
  }
  Status status;
  if (locked != 0) status = osFailure(path);
  size_t done = 0;
  while (status.ok() && done < bytes.size()) {
    if (injectFault(kFaultWrite)) {
      status = osFailure(path);
      break;
    }
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so EIO is given as the cause.
    if (n <= 0)
      status = osFailure(path, n < 0 ? errno : EIO);
    else
      done += size_t(n);
  }
  if (close(fd) != 0 && status.ok()) status = osFailure(path);  // also ends the lock
  return status;
}

// Without O_TRUNC an existing file keeps its contents; futimens with nullptr sets both of its
// times to now.
Status touchFile(const std::string& path) {
  if (injectFault(kFaultOpen)) return osFailure(path);
  int fd;
  Status opened = openRegularForWriting(path, O_WRONLY | O_CREAT, &fd);
  if (!opened.ok()) return opened;
  Status status;
  if (futimens(fd, nullptr) != 0) status = osFailure(path);
  if (close(fd) != 0 && status.ok()) status = osFailure(path);
  return status;
}

Status shareWithAllUsers(const File& file) {
  // Unlike the mode given to open, this one is not cut down by the umask.
  if (fchmod(file.fd, 0666) != 0) return osFailure(file.path);
  return {};
}

Status makeDirectories(const std::string& path) {
  std::string native = nativePath(path);
  // Starting at 1 skips a leading slash: "/a/b" tries "/a", then "/a/b".
  for (size_t at = 1; at <= native.size(); at++) {
    if (at < native.size() && native[at] != '/') continue;
    std::string prefix = native.substr(0, at);
    if (pathExists(prefix)) continue;  // a file here fails below, naming the cause
    Status made = makeDirectory(prefix);
    // Another process may make the directory after the test above; that counts as success.
    if (!made.ok() && !(made.code == StatusCode::exists && isDirectory(prefix))) return made;
  }
  return {};
}

namespace {
// Descriptor of the real standard output while it is silenced, else -1; the functions below use it
// as their flag.
int savedStandardOutput = -1;
}

void silenceStandardOutput() {
  if (savedStandardOutput >= 0) return;
  // Text buffered so far still belongs on the real output.
  std::fflush(stdout);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  savedStandardOutput = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (savedStandardOutput >= 0) dup2(null, 1);
  close(null);
}

void restoreStandardOutput() {
  if (savedStandardOutput < 0) return;
  // Descriptor 1 is still /dev/null here, so text buffered during the silence is dropped.
  std::fflush(stdout);
  dup2(savedStandardOutput, 1);
  close(savedStandardOutput);
  savedStandardOutput = -1;
}

void showOnConsole(const char* format, ...) {
  if (savedStandardOutput >= 0) return;
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

void flushConsole() {
  if (savedStandardOutput < 0) std::fflush(stdout);
}
