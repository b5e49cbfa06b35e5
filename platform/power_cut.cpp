// Records what a power cut would lose and takes it back at the crash point.
#include "platform/power_cut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/fault_plan.h"

namespace {

using Identity = std::pair<dev_t, ino_t>;

// A file changed since its last sync: its bytes as of then, and a descriptor
// of its own that stays valid whatever happens to its names.
struct FileBefore {
  int fd;
  std::string bytes;
};

enum class EntryChange { added, addedDirectory, removed, renamed };

// A directory entry changed since its directory's last sync. A removed or
// overwritten file is kept under a side name so that its name can come back.
struct EntryBefore {
  EntryChange change;
  Identity dir;
  std::string path;   // the name added or removed; the new name of a rename
  std::string from;   // the old name of a rename
  std::string aside;  // side name of the removed or overwritten file, or empty
};

std::map<Identity, FileBefore> files;
std::vector<EntryBefore> entries;
long asideCount = 0;

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool identityOf(const std::string& path, Identity* id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// Links path to a fresh side name beside it; empty when there is nothing to keep.
std::string keepAside(const std::string& path) {
  std::string aside =
      directoryOf(path) + "/.power-cut-" + std::to_string(getpid()) + "-" + std::to_string(++asideCount);
  return link(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
}

void record(EntryChange change, const std::string& path, const std::string& from, const std::string& aside) {
  Identity dir{};
  identityOf(directoryOf(path), &dir);
  entries.push_back({change, dir, path, from, aside});
}

void putBack(const std::string& aside, const std::string& path) {
  if (aside.empty()) return;
  int linked = link(aside.c_str(), path.c_str());  // fails only if the name was taken again
  (void)linked;
  unlink(aside.c_str());
}

}  // namespace

bool powerCutTracking() { return faultPlan.powerCut && faultPlan.failAt > 0; }

void powerCutBeforeChange(int fd) {
  if (!powerCutTracking()) return;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  Identity id{st.st_dev, st.st_ino};
  if (files.count(id)) return;
  FileBefore before{dup(fd), std::string(size_t(st.st_size), '\0')};
  size_t done = 0;
  while (done < before.bytes.size()) {
    ssize_t n = pread(fd, before.bytes.data() + done, before.bytes.size() - done, off_t(done));
    if (n <= 0) break;
    done += size_t(n);
  }
  before.bytes.resize(done);
  files[id] = std::move(before);
}

void powerCutFileSynced(int fd) {
  if (!powerCutTracking()) return;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  auto found = files.find({st.st_dev, st.st_ino});
  if (found == files.end()) return;
  close(found->second.fd);
  files.erase(found);
}

void powerCutNameAdded(const std::string& path, bool isDirectory) {
  if (powerCutTracking()) record(isDirectory ? EntryChange::addedDirectory : EntryChange::added, path, "", "");
}

void powerCutBeforeRemove(const std::string& path) {
  if (powerCutTracking()) record(EntryChange::removed, path, "", keepAside(path));
}

void powerCutRemoveFailed(const std::string& path) {
  if (!powerCutTracking() || entries.empty() || entries.back().path != path) return;
  if (!entries.back().aside.empty()) unlink(entries.back().aside.c_str());
  entries.pop_back();
}

void powerCutBeforeRename(const std::string& from, const std::string& to) {
  if (powerCutTracking()) record(EntryChange::renamed, to, from, keepAside(to));
}

void powerCutDirectorySynced(const std::string& dir) {
  if (!powerCutTracking()) return;
  Identity id;
  if (!identityOf(dir, &id)) return;
  std::vector<EntryBefore> kept;
  for (EntryBefore& entry : entries) {
    if (entry.dir != id) {
      kept.push_back(std::move(entry));
    } else if (!entry.aside.empty()) {
      unlink(entry.aside.c_str());  // the change is durable; its side name has served
    }
  }
  entries = std::move(kept);
}

void powerCutFileSystemSynced(int fd) {
  if (!powerCutTracking()) return;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  for (auto file = files.begin(); file != files.end();) {
    if (file->first.first != st.st_dev) {
      ++file;
      continue;
    }
    close(file->second.fd);
    file = files.erase(file);
  }
  std::vector<EntryBefore> kept;
  for (EntryBefore& entry : entries) {
    if (entry.dir.first != st.st_dev) {
      kept.push_back(std::move(entry));
    } else if (!entry.aside.empty()) {
      unlink(entry.aside.c_str());
    }
  }
  entries = std::move(kept);
}

void powerCutUndo() {
  for (auto& [id, before] : files) {
    int cut = ftruncate(before.fd, off_t(before.bytes.size()));
    ssize_t written = pwrite(before.fd, before.bytes.data(), before.bytes.size(), 0);
    (void)cut;
    (void)written;
    close(before.fd);
  }
  files.clear();
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    switch (entry->change) {
      case EntryChange::added: unlink(entry->path.c_str()); break;
      case EntryChange::addedDirectory:
        // What was made inside it goes with its name; the contents stay
        // under a side name, unreachable as after a real power cut.
        if (rmdir(entry->path.c_str()) != 0) {
          std::string lost = directoryOf(entry->path) + "/.power-cut-lost-" + std::to_string(++asideCount);
          std::rename(entry->path.c_str(), lost.c_str());
        }
        break;
      case EntryChange::removed: putBack(entry->aside, entry->path); break;
      case EntryChange::renamed:
        std::rename(entry->path.c_str(), entry->from.c_str());
        putBack(entry->aside, entry->path);
        break;
    }
  }
  entries.clear();
}
