// JAM bases: opening, creating, locking, staging messages and committing them.
//
// A post is one transaction. Each message is staged: its text appended to
// the .jdt and its header with subfields to the .jhr, past everything an
// index record reaches, so no reader sees it. The commit (closeArea) syncs
// them, writes all index records in one write, syncs the .jdx, then writes
// the 1024-byte fixed header with ActiveMsgs and ModCounter raised, and
// syncs it. ActiveMsgs is what makes the index records committed (see
// committedExtent): a failure before the fixed header is written truncates
// the files back, so the base is byte for byte as before; a crash leaves
// tails past the committed extent, which readers ignore and the next append
// cuts back under the lock.
#include <cstring>
#include <string>

#include "msgbase/area.h"
#include "msgbase/area_files.h"
#include "msgbase/jam_records.h"
#include "platform/platform.h"

using namespace jam;

namespace {

JamArea* jamOf(Area* area) { return static_cast<JamArea*>(area->impl); }

void closeFiles(JamArea* jam) {
  closeFile(&jam->jhr);
  closeFile(&jam->jdt);
  closeFile(&jam->jdx);
  closeFile(&jam->jlr);
}

// The fixed header, when the base may be trusted.
Status loadFixed(const JamArea& jam, JamFixedHeader* fixed) {
  Status status = readFixedHeader(jam.jhr, fixed);
  if (!status) return status;
  if (std::memcmp(fixed->raw + kFixedSignatureOffset, kSignature, sizeof kSignature) != 0)
    return failure(StatusCode::corrupt, jam.jhr.path, "no JAM signature in the fixed header");
  return {};
}

// Writes the fixed header into a .jhr that holds none yet (new, or its
// creation was cut short), under the lock so that two creators do not mix.
Status initialiseIfEmpty(Area* area, JamArea* jam) {
  Status status = lockFirstByte(jam->jhr, area->openWaitSeconds);
  if (!status) return status;
  if (fileSizeOr(jam->jhr, -1) < int64_t(kFixedHeaderSize) && fileSizeOr(jam->jdx, -1) == 0) {
    JamFixedHeader fixed;
    freshFixedHeader(uint32_t(clockNow()), &fixed);
    uint8_t bytes[kFixedHeaderSize];
    encodeFixedHeader(fixed, bytes);
    status = writeAt(jam->jhr, bytes, sizeof bytes, 0);
    for (File* file : {&jam->jhr, &jam->jdt, &jam->jdx, &jam->jlr})
      if (status) status = syncFile(*file);
    if (status) status = syncDirectory(parentDirectory(area->path));
  }
  unlockFirstByte(jam->jhr);
  return status;
}

// Cuts the files back to what is committed; the first failure is kept.
Status cutBack(JamArea* jam, uint64_t jhrEnd, uint64_t jdtEnd, uint64_t jdxEnd) {
  Status status;
  struct Cut {
    File* file;
    uint64_t end;
  };
  for (Cut cut : {Cut{&jam->jdx, jdxEnd}, Cut{&jam->jhr, jhrEnd}, Cut{&jam->jdt, jdtEnd}}) {
    if (fileSizeOr(*cut.file, -1) == int64_t(cut.end)) continue;
    Status one = truncateFile(*cut.file, cut.end);
    if (status) status = one;
  }
  return status;
}

// Drops what this session staged.
void abortStaged(JamArea* jam) {
  if (!jam->staging) return;
  cutBack(jam, jam->jhrEnd, jam->jdtEnd, uint64_t(jam->records) * kIndexRecordSize);
  jam->staging = false;
  jam->stagedIndex.clear();
  jam->stagedActive = 0;
}

// The first append of a transaction: takes the committed state under the
// lock and cuts off what an earlier, interrupted append left behind.
Status beginStaging(JamArea* jam) {
  Status status = loadFixed(*jam, &jam->fixed);
  JamExtent extent;
  if (status) status = committedExtent(*jam, jam->fixed, &extent);
  if (status) status = cutBack(jam, extent.jhrEnd, extent.jdtEnd, uint64_t(extent.records) * kIndexRecordSize);
  if (!status) return status;
  jam->records = extent.records;
  jam->jhrEnd = jam->jhrAt = extent.jhrEnd;
  jam->jdtEnd = jam->jdtAt = extent.jdtEnd;
  jam->stagedIndex.clear();
  jam->stagedActive = 0;
  jam->staging = true;
  return {};
}

Status stageOne(JamArea* jam, const Message& message) {
  uint32_t position = jam->records + uint32_t(jam->stagedIndex.size() / kIndexRecordSize);
  JamMessageBytes bytes = buildJamMessage(message.header, message.control, message.text, jam->netmail,
                                          jam->fixed.baseMsgNum + position, uint32_t(jam->jdtAt));
  // Offsets are u32.
  if (jam->jdtAt + bytes.text.size() > 0xFFFFFFFFu || jam->jhrAt + bytes.header.size() > 0xFFFFFFFFu)
    return failure(StatusCode::noSpace, jam->jhr.path, "the base would grow past 4 GiB");
  if (uint64_t(jam->fixed.baseMsgNum) + position >= 0xFFFFFFFFu)
    return failure(StatusCode::invalid, jam->jdx.path, "every message number is used up");

  Status status = writeAt(jam->jdt, bytes.text.data(), bytes.text.size(), jam->jdtAt);
  if (status) status = writeAt(jam->jhr, bytes.header.data(), bytes.header.size(), jam->jhrAt);
  if (!status) return status;
  uint8_t record[kIndexRecordSize];
  encodeIndex({bytes.toCrc, uint32_t(jam->jhrAt)}, record);
  jam->stagedIndex.insert(jam->stagedIndex.end(), record, record + sizeof record);
  jam->stagedActive += bytes.active;
  jam->jdtAt += bytes.text.size();
  jam->jhrAt += bytes.header.size();
  return {};
}

}  // namespace

Status jamOpen(Area* area, int mode, const PacketSetup*) {
  JamArea* jam = new JamArea;
  jam->netmail = !(area->typeCode & kAreaTypeEchomail);
  std::string base = area->path;
  Status status;
  if (mode == kAreaCreate) {
    // Missing files are created with the base name as given and lower-case
    // extensions; files that exist are found in any case. A .jhr that holds
    // its fixed header keeps it, and lost files of such a base are not
    // replaced by empty ones, except the lastread file.
    status = openFile(base + kHeaderExtension, kOpenWrite | kOpenCreate, &jam->jhr);
    bool headerless = status && fileSizeOr(jam->jhr, 0) < int64_t(kFixedHeaderSize);
    int flags = headerless ? kOpenWrite | kOpenCreate : kOpenWrite;
    if (status) status = openFile(base + kTextExtension, flags, &jam->jdt);
    if (status) status = openFile(base + kIndexExtension, flags, &jam->jdx);
    if (status) status = openFile(base + kLastReadExtension, kOpenWrite | kOpenCreate, &jam->jlr);
    if (status && headerless) status = initialiseIfEmpty(area, jam);
  } else {
    status = openBaseFile(base + kHeaderExtension, &jam->jhr);
    if (status) status = openBaseFile(base + kTextExtension, &jam->jdt);
    if (status) status = openBaseFile(base + kIndexExtension, &jam->jdx);
  }
  JamFixedHeader fixed;
  if (status && !loadFixed(*jam, &fixed)) {
    // Seen without the lock, a base may be in the middle of its creation;
    // look once more while holding the lock before refusing it.
    status = lockFirstByte(jam->jhr, area->openWaitSeconds);
    if (status) {
      status = loadFixed(*jam, &fixed);
      unlockFirstByte(jam->jhr);
    }
  }
  if (!status) {
    closeFiles(jam);
    delete jam;
    return status;
  }
  area->impl = jam;
  return {};
}

Status jamLock(Area* area, int waitSeconds, int waitedSeconds) {
  JamArea* jam = jamOf(area);
  if (jam->locked) return {};
  Status status = lockFirstByte(jam->jhr, waitSeconds, waitedSeconds);
  if (!status) return status;
  // Another program may have changed the base while we waited.
  JamFixedHeader fixed;
  status = loadFixed(*jam, &fixed);
  if (!status) {
    unlockFirstByte(jam->jhr);
    return status;
  }
  jam->locked = true;
  return {};
}

Status jamStage(Area* area, const Message& message) {
  JamArea* jam = jamOf(area);
  // A caller that forgot lockArea still writes under the lock, held until closeArea.
  Status status = jamLock(area, area->openWaitSeconds, 0);
  if (status && !jam->staging) status = beginStaging(jam);
  if (status) status = stageOne(jam, message);
  if (!status) abortStaged(jam);  // a post is all its messages or none
  return status;
}

Status jamCommit(Area* area) {
  JamArea* jam = jamOf(area);
  if (!jam->staging || jam->stagedIndex.empty()) return {};
  uint32_t count = uint32_t(jam->stagedIndex.size() / kIndexRecordSize);
  // Texts and headers must be stable before index records name them, and the
  // index records before the fixed header counts them.
  Status status = syncFile(jam->jdt);
  if (status) status = syncFile(jam->jhr);
  if (status)
    status = writeAt(jam->jdx, jam->stagedIndex.data(), jam->stagedIndex.size(),
                     uint64_t(jam->records) * kIndexRecordSize);
  if (status) status = syncFile(jam->jdx);
  if (!status) {
    abortStaged(jam);
    return status;
  }
  JamFixedHeader fixed = jam->fixed;
  fixed.activeMsgs += jam->stagedActive;
  fixed.modCounter += count;  // one change per message; wraps at 2^32 as JAM wants
  uint8_t bytes[kFixedHeaderSize];
  encodeFixedHeader(fixed, bytes);
  // The commit: one write; the fields it changes lie in its first 16 bytes.
  status = writeAt(jam->jhr, bytes, sizeof bytes, 0);
  if (status) status = syncFile(jam->jhr);
  if (!status) {
    // Not known to be stored: put the old fixed header back, so that a post
    // reported as failed is not in the base either.
    encodeFixedHeader(jam->fixed, bytes);
    writeAt(jam->jhr, bytes, sizeof bytes, 0);
    abortStaged(jam);
    return status;
  }
  jam->staging = false;
  jam->stagedIndex.clear();
  return {};
}

void jamAbort(Area* area) { abortStaged(jamOf(area)); }

void jamClose(Area* area) {
  JamArea* jam = jamOf(area);
  abortStaged(jam);  // nothing staged survives a close without commit
  if (jam->locked) unlockFirstByte(jam->jhr);
  closeFiles(jam);
  delete jam;
  area->impl = nullptr;
}

const AreaFormatOps kJamFormat = {
    AreaFormat::jam, kAreaTypeJam, true, jamOpen, jamLock, jamStage, jamCommit, jamAbort,
    jamClose, jamList, jamRead, jamCheck, jamNotes,
};
