// Path spelling and case-insensitive lookup of existing names.
#include "platform/ascii.h"
#include "platform/platform.h"
#include "platform/power_cut.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string nativePath(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

namespace {

// Finds `name` in directory `dir`; sets *match to the entry's name. False when
// there is no entry or several match without regard to case.
bool matchEntry(const std::string& dir, const std::string& name, std::string* match) {
  // The exact name is tried first, which also saves the scan. lstat lets a symbolic link count as
  // an entry even when its target is gone.
  std::string probe = dir.empty() ? name : dir + "/" + name;
  struct stat st;
  if (lstat(probe.c_str(), &st) == 0) {
    *match = name;
    return true;
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  // For "post" beside "Post" and "POST" the count is 2 and the result false. *match has been
  // overwritten by then, so it may be used only after true.
  int found = 0;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (equalsIgnoringCase(name, e->d_name)) {
      found++;
      *match = e->d_name;
    }
  }
  closedir(d);
  return found == 1;
}

}  // namespace

// Walks the path one component at a time and looks each up in the directory resolved so far. With
// "out/Area" on disk, "OUT\area\New.pkt" grows from "out" to "out/Area" and then to
// "out/Area/New.pkt", the last part kept as written if nothing matches it.
std::string resolvePath(const std::string& path) {
  std::string native = nativePath(path);
  if (native.empty()) return native;
  std::string done;  // resolved prefix, without trailing slash (except root)
  size_t pos = 0;
  if (native[0] == '/') {
    done = "/";
    pos = 1;
  }
  bool resolving = true;
  while (pos <= native.size()) {
    size_t slash = native.find('/', pos);
    size_t end = slash == std::string::npos ? native.size() : slash;
    std::string part = native.substr(pos, end - pos);
    if (!part.empty()) {
      std::string dir = done;
      if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      std::string use = part;
      // "." and ".." are copied without a lookup and do not end the matching.
      if (resolving && part != "." && part != "..") {
        std::string match;
        if (matchEntry(dir, part, &match))
          use = match;
        else
          resolving = false;
      }
      if (!done.empty() && done.back() != '/') done += '/';
      done += use;
    }
    if (slash == std::string::npos) break;
    // Added only when missing, so "a//b" becomes "a/b" while one trailing slash survives.
    if (!done.empty() && done.back() != '/') done += '/';
    pos = slash + 1;
  }
  return done;
}

std::string parentDirectory(const std::string& path) {
  std::string native = nativePath(path);
  // Works on the text alone, so a trailing slash counts as the separator: "a/b/" gives "a/b".
  size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native.substr(0, slash);
}

namespace {

// native from the root, with "." and ".." folded away by the letters alone.
std::string foldedFromRoot(std::string native) {
  if (native.empty() || native[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return native;
    native = std::string(cwd) + "/" + native;
  }
  // Each ".." drops the part before it, and at the root it drops nothing: "/home/x/../y/" gives
  // "/home/y" and "/../a" gives "/a".
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= native.size()) {
    size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    std::string part = native.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string absolute;
  for (const std::string& part : parts) absolute += "/" + part;
  return absolute.empty() ? "/" : absolute;
}

}  // namespace

// Letter case is matched while ".." is still in the path; the folding afterwards does not look at
// the disk.
std::string absolutePath(const std::string& path) { return foldedFromRoot(resolvePath(path)); }

std::string absolutePathAsWritten(const std::string& path) { return foldedFromRoot(nativePath(path)); }

bool pathExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone does not exist here, though
  // isSymbolicLink is true for it.
  return !path.empty() && stat(resolvePath(path).c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(resolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(resolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSymbolicLink(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(resolvePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Status listDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  if (injectFault(kFaultList)) return osFailure(path);
  std::string dir = path.empty() ? "." : resolvePath(path);
  DIR* d = opendir(dir.c_str());
  if (!d) return osFailure(path);
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // has to be zero before the loop.
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names->push_back(e->d_name);
  }
  Status status;
  // Taken before closedir can change errno. On such a failure names keeps the entries read so far.
  if (errno != 0) status = osFailure(path);
  closedir(d);
  return status;
}

// Makes one level only, so the parent must exist. A directory already there is a failure, also
// when its name differs only in case, since the path is resolved first.
Status makeDirectory(const std::string& path) {
  if (injectFault(kFaultName)) return osFailure(path);
  std::string target = resolvePath(path);
  if (mkdir(target.c_str(), 0777) != 0) return osFailure(path);
  powerCutNameAdded(target, true);
  return {};
}
