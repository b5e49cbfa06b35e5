// A FIFO, a device or a directory read as a message or a text would block
// forever or never end; they are refused before the first read.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

}  // namespace

Status openRegularFile(const std::string& path, int osFlags, int* fd) {
  *fd = -1;
  int opened;
  do {
    // O_NONBLOCK: opening a FIFO without a writer returns at once.
    opened = open(resolvePath(path).c_str(), osFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    // Opening a directory for writing fails with EISDIR; say what it is.
    if (errno == EISDIR) return failure(StatusCode::ioError, path, "cannot be read: a directory, not a regular file");
    return osFailure(path);
  }
  struct stat st;
  if (fstat(opened, &st) != 0) {
    Status status = osFailure(path);
    close(opened);
    return status;
  }
  if (!S_ISREG(st.st_mode)) {
    close(opened);
    return failure(StatusCode::ioError, path, std::string("cannot be read: ") + kindOf(st.st_mode) + ", not a regular file");
  }
  fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  *fd = opened;
  return {};
}
