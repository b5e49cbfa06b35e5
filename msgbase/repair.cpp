// Plans, backups and applying a repair; repairArea hands each format to its
// own repair.
#include "msgbase/repair.h"

#include <set>

#include "platform/ascii.h"

void RepairPlan::write(const File& file, uint64_t offset, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  changes.push_back({RepairChange::write, &file, offset, std::vector<uint8_t>(p, p + size), ""});
}

void RepairPlan::truncate(const File& file, uint64_t size) {
  changes.push_back({RepairChange::truncate, &file, size, {}, ""});
}

void RepairPlan::sync(const File& file) { changes.push_back({RepairChange::sync, &file, 0, {}, ""}); }

void RepairPlan::rename(const File& file, const std::string& newName) {
  changes.push_back({RepairChange::rename, &file, 0, {}, newName});
}

void RepairPlan::remove(const File& file) { changes.push_back({RepairChange::remove, &file, 0, {}, ""}); }

std::string countText(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

Status backupFile(const std::string& path, RepairReport* report) {
  std::string prefix = path + " -> ";
  for (const std::string& line : report->backups)
    if (line.compare(0, prefix.size(), prefix) == 0) return {};
  std::string bytes;
  Status status = readWholeFile(path, &bytes, kOpenRegularOnly);
  if (!status.ok()) return status;
  if (bytes.empty()) return {};  // nothing to keep (a file the repair itself created)
  std::string temp = path + ".bak.tmp";
  status = removeFile(temp);  // a partial copy a killed repair left; never a backup
  if (status.code == StatusCode::notFound) status = {};
  File copy;
  if (status.ok()) status = openFile(temp, kOpenWrite | kOpenCreate | kOpenExclusive, &copy);
  if (!status.ok()) return status;
  status = writeAt(copy, bytes.data(), bytes.size(), 0);
  if (status.ok()) status = syncFile(copy);
  Status closed = closeFile(&copy);
  if (status.ok()) status = closed;
  // A new name every time: an older copy may be the only good one left.
  std::string name;
  if (status.ok()) {
    NameClaim claim;
    do name = path + ".bak" + (claim.tries == 0 ? "" : "." + std::to_string(claim.tries + 1));
    while (tryNextName(&claim, renameNoReplace(temp, name)));
    status = claimResult(claim, path, "backup name");
  }
  if (!status.ok()) {
    (void)removeFile(temp);  // a partial copy would pass for a good one; status says why
    return status;
  }
  // Whole under its name from here on, so it is reported even when the
  // directory sync fails.
  report->backups.push_back(prefix + name);
  return syncDirectory(parentDirectory(name));
}

Status applyRepair(const RepairPlan& plan, const RepairOptions& options, RepairReport* report) {
  report->actions.insert(report->actions.end(), plan.actions.begin(), plan.actions.end());
  report->lost.insert(report->lost.end(), plan.lost.begin(), plan.lost.end());
  if (options.dryRun || plan.changes.empty()) return {};
  Status status;
  if (options.backup) {
    std::set<std::string> copied;
    for (const RepairChange& change : plan.changes) {
      if (change.kind == RepairChange::sync || change.kind == RepairChange::rename ||
          change.kind == RepairChange::remove || !copied.insert(change.file->path).second)
        continue;
      status = backupFile(change.file->path, report);
      if (!status.ok()) break;
    }
  }
  for (size_t i = 0; status.ok() && i < plan.changes.size(); i++) {
    const RepairChange& change = plan.changes[i];
    switch (change.kind) {
      case RepairChange::write:
        status = writeAt(*change.file, change.bytes.data(), change.bytes.size(), change.offset);
        break;
      case RepairChange::truncate: status = truncateFile(*change.file, change.offset); break;
      case RepairChange::sync: status = syncFile(*change.file); break;
      case RepairChange::remove:
        status = removeFile(change.file->path);
        if (status.code == StatusCode::notFound) status = {};  // a post removed the same leftover
        if (status.ok()) status = syncDirectory(parentDirectory(change.file->path));
        break;
      case RepairChange::rename:
        status = renameNoReplace(change.file->path, change.newName);
        if (status.ok()) status = syncDirectory(parentDirectory(change.newName));
        break;
    }
  }
  if (!status.ok()) report->changeFailed = true;
  return status;
}

namespace {

// The files of a base are its name with a three-letter extension, in any
// case. Each must be a regular file: a FIFO or a device would block a read
// (a dry run opens for reading) or take writes meant for the base. Refused
// by the rule check uses, without opening anything that could block.
Status baseFilesRegular(const std::string& base) {
  std::string dir = parentDirectory(base);
  std::string stem = base.substr(base.find_last_of('/') + 1);
  std::vector<std::string> names;
  Status status = listDirectory(dir, &names);
  if (status.code == StatusCode::notFound) return {};  // the repair says what is missing
  if (!status.ok()) return status;
  for (const std::string& name : names) {
    if (name.size() != stem.size() + 4 || name[stem.size()] != '.') continue;
    bool same = true;
    for (size_t i = 0; i < stem.size() && same; i++) same = asciiLower(name[i]) == asciiLower(stem[i]);
    std::string full = dir + "/" + name;
    if (!same || isRegularFile(full)) continue;
    File file;
    status = openFile(full, kOpenRead | kOpenRegularOnly, &file);
    if (status.ok()) {
      (void)closeFile(&file);  // only opened to see what it is
      status = failure(StatusCode::ioError, full, "not a regular file");
    }
    return status;
  }
  return {};
}

}  // namespace

Status repairArea(const AreaSpec& spec, const RepairOptions& options, RepairReport* report) {
  const AreaFormatOps* ops = formatOps(spec.format);
  if (!ops) return failure(StatusCode::invalid, spec.path, "unknown area format");
  if (spec.format->pathIsBase) {
    Status status = baseFilesRegular(spec.path);
    if (!status.ok()) return status;
  }
  return ops->repair(spec.path, options, report);
}
