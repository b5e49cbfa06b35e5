// The shared side of repairing an area: a repair is worked out first as a
// plan (actions in plain words and the byte changes that carry them out),
// then applied: backups of every file it changes are made durable, then the
// changes run in order, each group of writes followed by a sync.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

struct RepairChange {
  enum Kind { write, truncate, sync, rename, remove } kind;
  const File* file;
  uint64_t offset = 0;  // write: where; truncate: the new size
  std::vector<uint8_t> bytes;
  std::string newName;  // rename: the file gets this name (never replacing one), then the directory is synced
};
// A remove takes the file's name away (a leftover that is no message, never
// backed up), then syncs the directory.

struct RepairPlan {
  std::vector<std::string> actions;
  std::vector<std::string> lost;
  std::vector<RepairChange> changes;
  void write(const File& file, uint64_t offset, const void* data, size_t size);
  void truncate(const File& file, uint64_t size);
  void sync(const File& file);
  void rename(const File& file, const std::string& newName);
  void remove(const File& file);
};

// "1,204": counts in the report read like the rest of the sentence.
std::string countText(uint64_t n);

// Copies path to path.bak (path.bak.2, .3 ... when taken) and adds the line
// to the report. The copy is written to path.bak.tmp, synced and renamed to
// its name without replacing one, so that a backup is whole or not there; a
// path.bak.tmp left by a repair killed while copying is partial and is
// removed first. Skips a file already copied in this run and an empty one.
Status backupFile(const std::string& path, RepairReport* report);

// Backs up the plan's files (unless told not to), then runs the changes.
// The actions and losses go to the report either way; in a dry run nothing
// else happens.
Status applyRepair(const RepairPlan& plan, const RepairOptions& options, RepairReport* report);
