// Names made, moved, removed and synced inside a directory held open: the
// calls take the directory's descriptor and a plain name, so the path is
// looked up once, when the directory is opened.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstring>

#include "platform/platform.h"
#include "platform/power_cut.h"
#include "platform/temp_number.h"

namespace {

std::string inside(const File& dir, const std::string& name) { return dir.path + "/" + name; }

// One exclusive create of `name` in the directory held open.
Status createIn(const File& dir, const std::string& name, File* file) {
  // The caller must set file->path to the full path of `name` beforehand: each failure below and
  // the power-cut record name the file by it. O_EXCL makes the OS refuse a name that is already
  // there, even one made a moment earlier by another program, so a success means this call created
  // the file.
  if (injectFault(kFaultOpen)) return osFailure(file->path);
  int fd;
  do {
    fd = openat(dir.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Kept apart from other failures so that createNewTempFileIn can recognise it and report the
    // directory instead of the single name.
    if (errno == EACCES || errno == EPERM) return failure(StatusCode::denied, file->path, "permission denied");
    return osFailure(file->path);
  }
  file->fd = fd;
  powerCutNameAdded(file->path, false);
  return {};
}

}  // namespace

Status openDirectoryHandle(const std::string& dir, File* handle) {
  // The path is resolved here only. Later calls go by the descriptor, and handle->path serves
  // their failure texts and the power-cut model. An empty dir means the current directory.
  handle->path = resolvePath(dir.empty() ? "." : dir);
  if (injectFault(kFaultOpen)) return osFailure(dir);
  handle->fd = open(handle->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return handle->fd < 0 ? osFailure(dir) : Status{};
}

Status createNewTempFileIn(const File& dir, const std::string& prefix, const std::string& suffix, File* file,
                           std::string* name) {
  NameClaim claim;
  do {
    *name = prefix + std::to_string(nextTempNumber()) + suffix;
    // Must come before createIn runs in the loop condition, which reads file->path.
    file->path = inside(dir, *name);
  } while (tryNextName(&claim, createIn(dir, *name, file)));
  if (claim.last.code == StatusCode::denied)
    return failure(StatusCode::denied, dir.path, "permission denied: this user may not create files in it");
  return claimResult(claim, dir.path, "temporary file name");
}

Status renameNoReplaceIn(const File& dir, const std::string& from, const std::string& to) {
  std::string source = inside(dir, from), target = inside(dir, to);
  if (injectFault(kFaultName)) return osFailure(source + " -> " + target);
  powerCutBeforeRename(source, target);
  if (renameat2(dir.fd, from.c_str(), dir.fd, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Saved at once, since the power-cut call may change errno.
  int error = errno;
  powerCutRemoveFailed(target);
  // EINVAL and ENOSYS mean that the file system or kernel lacks RENAME_NOREPLACE. Anything else
  // ends here, including a target that exists. The fallback keeps the same promise, because linkat
  // also refuses a taken name.
  if (error != EINVAL && error != ENOSYS) return osFailure(source + " -> " + target, error);
  // This file system cannot rename without replacing: link, then unlink.
  if (linkat(dir.fd, from.c_str(), dir.fd, to.c_str(), 0) != 0) return osFailure(source + " -> " + target);
  powerCutNameAdded(target, false);
  powerCutBeforeRemove(source);
  if (unlinkat(dir.fd, from.c_str(), 0) != 0) powerCutRemoveFailed(source);  // a second name left is harmless
  return {};
}

Status removeFileIn(const File& dir, const std::string& name) {
  std::string path = inside(dir, name);
  if (injectFault(kFaultName)) return osFailure(path);
  powerCutBeforeRemove(path);
  if (unlinkat(dir.fd, name.c_str(), 0) != 0) {
    int error = errno;
    powerCutRemoveFailed(path);
    return osFailure(path, error);
  }
  return {};
}

Status syncOpenDirectory(const File& dir) {
  if (injectFault(kFaultSync)) return osFailure(dir.path);
  if (fsync(dir.fd) != 0) return osFailure(dir.path);
  powerCutDirectorySynced(dir.path);
  return {};
}

Status syncFileSystem(const File& dir) {
  if (injectFault(kFaultSync)) return osFailure(dir.path);
  if (syncfs(dir.fd) != 0) return osFailure(dir.path);
  powerCutFileSystemSynced(dir.fd);
  return {};
}

// nextListedName returns false both at the end and on a failure, so it leaves the errno here (0 at
// a true end) for closeListing to report. The path is a copy, so that text does not depend on the
// File.
struct DirectoryListing {
  DIR* stream;
  std::string path;
  int error = 0;
};

Status openListing(const File& dir, DirectoryListing** listing) {
  *listing = nullptr;
  if (injectFault(kFaultList)) return osFailure(dir.path);
  // A descriptor of its own: the stream closes it, the handle stays open.
  int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osFailure(dir.path);
  DIR* stream = fdopendir(fd);
  // fdopendir takes over fd only when it succeeds, so a failure must close it here. The status is
  // built first because close may change errno.
  if (!stream) {
    Status status = osFailure(dir.path);
    close(fd);
    return status;
  }
  *listing = new DirectoryListing{stream, dir.path};
  return {};
}

bool nextListedName(DirectoryListing* listing, std::string* name) {
  for (;;) {
    // readdir returns null at the end and on an error alike, and only errno tells them apart, so
    // it is cleared before every call.
    errno = 0;
    struct dirent* entry = readdir(listing->stream);
    if (!entry) {
      listing->error = errno;
      return false;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    name->assign(entry->d_name);
    return true;
  }
}

Status closeListing(DirectoryListing* listing) {
  if (!listing) return {};
  // Call this once for every opened listing, also after a failure, since it frees the stream and
  // the object; null is accepted.
  Status status = listing->error != 0 ? osFailure(listing->path, listing->error) : Status{};
  closedir(listing->stream);
  delete listing;
  return status;
}
