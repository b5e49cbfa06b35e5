// Repairing a *.MSG directory: there is nothing to rebuild, each message is
// a file of its own. The plan removes the temporary files of killed posts
// (they are never messages, so no copy is kept) and moves aside, to
// N.msg.bad, every message file too short to hold the header: no reader can
// read it, and under its new name it no longer takes the number while its
// bytes stay for whoever wants them. A file a reader can read is never
// touched. Files named like messages that are not (a FIFO, a directory, a
// symbolic link, a number no message can have) are reported and left alone,
// since another program may own them.
#include <algorithm>
#include <deque>

#include "msgbase/area_files.h"
#include "msgbase/msg_format.h"
#include "msgbase/msg_names.h"
#include "msgbase/msg_records.h"
#include "msgbase/repair.h"

namespace {

// The size of a regular message file, opened so that nothing can block.
Status messageFileSize(const std::string& path, uint64_t* size) {
  File file;
  Status status = openFile(path, kOpenRead | kOpenRegularOnly, &file);
  if (status.ok()) status = fileSize(file, size);
  Status closed = closeFile(&file);
  return status.ok() ? closed : status;
}

// "N.msg.bad", or "N.msg.bad.2" ... when taken, by a name that is free now;
// the rename still never replaces one that appears meanwhile.
std::string asideName(const std::string& dir, const std::string& name, const std::vector<std::string>& taken) {
  for (int n = 1;; n++) {
    std::string aside = asideFileName(name, n);
    if (std::find(taken.begin(), taken.end(), aside) == taken.end() && !pathExists(inDir(dir, aside))) return aside;
  }
}

}  // namespace

Status msgRepair(const std::string& path, const RepairOptions& options, RepairReport* report) {
  MsgArea area{};
  Status status = openAreaDirectory(areaDirectoryPath(path), false, &area.dir);
  std::vector<std::string> names;
  if (status.ok()) status = listDirectory(area.dir, &names);
  if (!status.ok()) return status;
  std::sort(names.begin(), names.end());
  RepairPlan plan;
  std::deque<File> files;                  // what the plan's changes name; a deque keeps their addresses
  std::vector<std::string> taken = names;  // and the names the plan gives
  for (const std::string& name : names) {
    std::string full = inDir(area.dir, name);
    if (isAppendTempName(name)) {
      if (!isStaleTemp(&area, name)) {
        plan.actions.push_back(name + " left as it is: a post may still be writing it (less than an hour old)");
        continue;
      }
      files.push_back(File{-1, full});
      plan.remove(files.back());
      plan.actions.push_back(std::string(options.dryRun ? "would remove " : "removed ") + name +
                             ", the temporary file of a post that was killed");
      continue;
    }
    uint64_t number = 0, size = 0;
    bool wellFormed = false;
    if (!parseMessageFileName(name, &number, &wellFormed)) continue;
    if (!wellFormed) {
      plan.actions.push_back(name + " left as it is: its number cannot be a message number");
    } else if (isSymbolicLink(full)) {
      plan.actions.push_back(name + " left as it is: a symbolic link, which readers do not follow");
    } else if (isDirectory(full)) {
      plan.actions.push_back(name + " left as it is: a directory, not a message");
    } else if (!isRegularFile(full)) {
      plan.actions.push_back(name + " left as it is: not a regular file (a FIFO or a device), not a message");
    } else if (Status sized = messageFileSize(full, &size); !sized.ok()) {
      plan.actions.push_back(name + " left as it is: cannot be read: " + sized.reason);
    } else if (size < msgfile::kHeaderSize) {
      std::string aside = asideName(area.dir, name, taken);
      taken.push_back(aside);
      files.push_back(File{-1, full});
      plan.rename(files.back(), inDir(area.dir, aside));
      std::string what = size == 0 ? "empty" : std::to_string(size) + " bytes, shorter than the 190-byte header";
      plan.actions.push_back(std::string(options.dryRun ? "would move " : "moved ") + name + " aside to " + aside +
                             ": " + what + ", no reader can read it");
    }
  }
  return applyRepair(plan, options, report);
}
