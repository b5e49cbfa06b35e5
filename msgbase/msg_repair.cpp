// Repairing a *.MSG directory: there is nothing to rebuild, each message is
// a file of its own. The temporary files of killed posts are removed (they
// are never messages, so no copy is kept); files named like messages that
// are not (a FIFO, a directory, a number no message can have) are reported
// and left alone, since another program may own them.
#include <algorithm>

#include "msgbase/area_files.h"
#include "msgbase/msg_names.h"
#include "msgbase/msg_records.h"
#include "msgbase/repair.h"

Status msgRepair(const std::string& path, const RepairOptions& options, RepairReport* report) {
  MsgArea area{};
  Status status = openAreaDirectory(areaDirectoryPath(path), false, &area.dir);
  std::vector<std::string> names;
  if (status) status = listDirectory(area.dir, &names);
  if (!status) return status;
  std::sort(names.begin(), names.end());
  bool removed = false;
  for (const std::string& name : names) {
    std::string full = inDir(area.dir, name);
    if (isAppendTempName(name)) {
      if (!isStaleTemp(&area, name)) {
        report->actions.push_back(name + " left as it is: a post may still be writing it (less than an hour old)");
        continue;
      }
      report->actions.push_back((options.dryRun ? "would remove " : "removed ") + name +
                                ", the temporary file of a post that was killed");
      if (options.dryRun) continue;
      status = removeFile(full);
      if (!status) break;
      removed = true;
      continue;
    }
    uint64_t number = 0;
    bool wellFormed = false;
    if (!parseMessageFileName(name, &number, &wellFormed)) continue;
    if (!wellFormed)
      report->actions.push_back(name + " left as it is: its number cannot be a message number");
    else if (isDirectory(full))
      report->actions.push_back(name + " left as it is: a directory, not a message");
    else if (!isRegularFile(full))
      report->actions.push_back(name + " left as it is: not a regular file (a FIFO or a device), not a message");
  }
  if (status && removed) status = syncDirectory(area.dir);
  if (!status) report->changeFailed = true;
  return status;
}
