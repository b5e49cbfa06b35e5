// File and directory steps several formats share.
#include "msgbase/area_files.h"

Status openBaseFile(const std::string& path, File* file) {
  Status status = openFile(path, kOpenWrite, file);
  if (!status.ok() && status.code != StatusCode::notFound) status = openFile(path, kOpenRead, file);
  return status;
}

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
    if (made.ok()) made = syncDirectory(parentDirectory(path));
    if (!made.ok()) return made;
  }
  *dir = resolvePath(path);
  return {};
}

std::string inDir(const std::string& dir, const std::string& name) { return dir + "/" + name; }
