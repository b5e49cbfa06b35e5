// File and directory steps several formats share.
#include "msgbase/area_files.h"

// A FIFO or device in place of a base file is refused at once, never waited on.
Status openBaseFile(const std::string& path, File* file) {
  Status status = openFile(path, kOpenWrite | kOpenRegularOnly, file);
  // A missing file is not tried again, so the caller still sees notFound. After any other failure,
  // the status returned is that of the read-only attempt.
  if (!status.ok() && status.code != StatusCode::notFound) status = openFile(path, kOpenRead | kOpenRegularOnly, file);
  return status;
}

Status initialiseEmptyBase(const std::string& basePath, const NewBaseFiles& files, const uint8_t* header,
                           size_t headerSize, int waitSeconds) {
  Status status = lockFirstByte(*files.header, waitSeconds);
  if (!status.ok()) return status;
  // Measured under the lock, so the second of two creators sees the header the first one wrote and
  // leaves it alone. A size that cannot be read becomes -1 and fails the test below.
  int64_t headerFileSize = fileSizeOr(*files.header, -1);
  if (headerFileSize >= 0 && headerFileSize < int64_t(headerSize) && fileSizeOr(*files.index, -1) == 0) {
    status = writeAt(*files.header, header, headerSize, 0);
    for (const File* file : files.all)
      if (status.ok()) status = syncFile(*file);
    if (status.ok()) status = syncDirectory(parentDirectory(basePath));
  }
  // Reached after a failed write or sync as well, so the lock is not left held.
  unlockFirstByte(*files.header);
  return status;
}

// Stops at one character, so "/" stays the root instead of becoming empty.
std::string areaDirectoryPath(const std::string& given) {
  std::string path = nativePath(given);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Status openAreaDirectory(const std::string& path, bool create, std::string* dir) {
  if (path.empty()) return failure(StatusCode::notFound, "(empty path)", "no directory named");
  if (!isDirectory(path)) {
    if (pathExists(path)) return failure(StatusCode::invalid, path, "not a directory");
    if (!create) return failure(StatusCode::notFound, path, "No such directory");
    Status made = makeDirectory(path);
    // If this sync fails, the new directory stays but *dir is not set.
    if (made.ok()) made = syncDirectory(parentDirectory(path));
    if (!made.ok()) return made;
  }
  *dir = resolvePath(path);
  return {};
}

std::string inDir(const std::string& dir, const std::string& name) { return dir + "/" + name; }
