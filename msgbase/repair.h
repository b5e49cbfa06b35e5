// The shared side of repairing an area: a repair is worked out first as a
// plan (actions in plain words and the byte changes that carry them out),
// then applied: backups of every file it changes are made durable, then the
// changes run in order, each group of writes followed by a sync.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"

struct RepairChange {
  enum Kind { write, truncate, sync, rename } kind;
  const File* file;
  uint64_t offset = 0;  // write: where; truncate: the new size
  std::vector<uint8_t> bytes;
  std::string newName;  // rename: the file gets this name (never replacing one), then the directory is synced
};

struct RepairPlan {
  std::vector<std::string> actions;
  std::vector<std::string> lost;
  std::vector<RepairChange> changes;
  void write(const File& file, uint64_t offset, const void* data, size_t size);
  void truncate(const File& file, uint64_t size);
  void sync(const File& file);
  void rename(const File& file, const std::string& newName);
};

// "1,204": counts in the report read like the rest of the sentence.
std::string countText(uint64_t n);

// Copies path to path.bak (path.bak.2, .3 ... when taken), synced, and adds
// the line to the report. Skips a file already copied in this run and an
// empty one.
Status backupFile(const std::string& path, RepairReport* report);

// Backs up the plan's files (unless told not to), then runs the changes.
// The actions and losses go to the report either way; in a dry run nothing
// else happens.
Status applyRepair(const RepairPlan& plan, const RepairOptions& options, RepairReport* report);

// Per format (squish_repair.cpp, jam_repair.cpp, msg_repair.cpp).
Status squishRepair(const std::string& path, const RepairOptions& options, RepairReport* report);
Status jamRepair(const std::string& path, const RepairOptions& options, RepairReport* report);
Status msgRepair(const std::string& path, const RepairOptions& options, RepairReport* report);
