// An exclusive lock on a whole file that needs no write access (flock), and
// the check that a path still names an open file.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

Status lockWholeFile(const File& file, int waitSeconds) {
  if (injectFault(kFaultLock)) return osFailure(file.path);
  uint64_t deadline = millisecondsSinceEpoch() + uint64_t(waitSeconds > 0 ? waitSeconds : 0) * 1000u;
  for (;;) {
    if (flock(file.fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno != EWOULDBLOCK && errno != EINTR) return osFailure(file.path);
    if (millisecondsSinceEpoch() >= deadline)
      return failure(StatusCode::busy, file.path, "locked by another run for " + std::to_string(waitSeconds) + " s");
    usleep(20000);
  }
}

bool pathNamesFile(const std::string& path, const File& file) {
  struct stat open, named;
  if (fstat(file.fd, &open) != 0 || stat(resolvePath(path).c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
