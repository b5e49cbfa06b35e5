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

// use: "read" or "written", for the reason.
Status openRegular(const std::string& osPath, const std::string& path, int osFlags, const char* use, mode_t mode,
                   int* fd) {
  *fd = -1;
  int opened;
  do {
    // O_NONBLOCK: opening a FIFO without a writer (or reader) returns at once.
    opened = open(osPath.c_str(), osFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    // Opening a directory for writing fails with EISDIR; say what it is.
    if (errno == EISDIR)
      return failure(StatusCode::ioError, path, std::string("cannot be ") + use + ": a directory, not a regular file");
    // A FIFO without a reader refuses a non-blocking writer with ENXIO.
    if (errno == ENXIO)
      return failure(StatusCode::ioError, path, std::string("cannot be ") + use + ": a FIFO, not a regular file");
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
    return failure(StatusCode::ioError, path,
                   std::string("cannot be ") + use + ": " + kindOf(st.st_mode) + ", not a regular file");
  }
  fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  *fd = opened;
  return {};
}

}  // namespace

Status openRegularFile(const std::string& path, int osFlags, int* fd) {
  return openRegular(resolvePath(path), path, osFlags, "read", 0666, fd);
}

Status openRegularForWriting(const std::string& path, int osFlags, int* fd) {
  return openRegular(nativePath(path), path, osFlags, "written", 0644, fd);
}
