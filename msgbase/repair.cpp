// Plans, backups and applying a repair; repairArea hands each format to its
// own repair.
#include "msgbase/repair.h"

#include <set>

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
  if (!status) return status;
  if (bytes.empty()) return {};  // nothing to keep (a file the repair itself created)
  // A new name every time: an older copy may be the only good one left.
  File copy;
  std::string name;
  NameClaim claim;
  do name = path + ".bak" + (claim.tries == 0 ? "" : "." + std::to_string(claim.tries + 1));
  while (tryNextName(&claim, openFile(name, kOpenWrite | kOpenCreate | kOpenExclusive, &copy)));
  status = claimResult(claim, path, "backup name");
  if (!status) return status;
  status = writeAt(copy, bytes.data(), bytes.size(), 0);
  if (status) status = syncFile(copy);
  Status closed = closeFile(&copy);
  if (status) status = closed;
  if (status) status = syncDirectory(parentDirectory(name));
  if (!status) {
    (void)removeFile(name);  // a partial copy would pass for a good one; status says why
    return status;
  }
  report->backups.push_back(prefix + name);
  return {};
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
          !copied.insert(change.file->path).second)
        continue;
      status = backupFile(change.file->path, report);
      if (!status) break;
    }
  }
  for (size_t i = 0; status && i < plan.changes.size(); i++) {
    const RepairChange& change = plan.changes[i];
    if (change.kind == RepairChange::write)
      status = writeAt(*change.file, change.bytes.data(), change.bytes.size(), change.offset);
    else if (change.kind == RepairChange::truncate)
      status = truncateFile(*change.file, change.offset);
    else if (change.kind == RepairChange::sync)
      status = syncFile(*change.file);
    else if ((status = renameNoReplace(change.file->path, change.newName)))
      status = syncDirectory(parentDirectory(change.newName));
  }
  if (!status) report->changeFailed = true;
  return status;
}

Status repairArea(const AreaSpec& spec, const RepairOptions& options, RepairReport* report) {
  switch (spec.format) {
    case AreaFormat::squish: return squishRepair(spec.path, options, report);
    case AreaFormat::jam: return jamRepair(spec.path, options, report);
    case AreaFormat::msgDir: return msgRepair(spec.path, options, report);
    case AreaFormat::packet: break;
  }
  return failure(StatusCode::invalid, spec.path, "a packet is not an area that can be repaired");
}
