// JAM bases: opening, creating, locking, staging messages and committing them.
//
// The .jdx decides what is stored, as it does for every JAM reader: record k
// is message BaseMsgNum + k, and a message exists when its record points at
// a whole header. ActiveMsgs is a counter kept right, not a commit mark.
// Nothing here ever cuts or rewrites bytes an index record reaches.
//
// A post is one transaction under the lock on byte 0 of the .jhr:
//   1. the lock finishes a commit an earlier run left cut short
//      (jam_recover.cpp) and checks the end of the base (jam_verify.cpp);
//   2. each message is staged: its text appended at the end of the .jdt and
//      its header with subfields at the end of the .jhr, past everything, so
//      no reader sees it; its index record waits in memory;
//   3. the commit writes the commit record after the staged headers, syncs
//      .jdt and .jhr, writes all index records in one write after the last
//      whole record and syncs the .jdx (from here the post is stored), then
//      writes the fixed header with ActiveMsgs and ModCounter raised, syncs
//      it, and cuts its own commit record.
// A failure before the index write cuts the files back to their ends as
// found under the lock: only bytes this run staged. A crash leaves either no
// index record of the post (its staged bytes stay, referenced by nothing;
// they cost space until a pack) or some, which the next lock completes.
// A failure after the index write does not take the post back, since a
// reader may have seen it: the run reports the post stored with a warning.
#include <cstring>
#include <string>

#include "msgbase/area.h"
#include "msgbase/area_files.h"
#include "msgbase/jam_records.h"
#include "platform/platform.h"

using namespace jam;

namespace {

JamArea* jamOf(Area* area) { return static_cast<JamArea*>(area->impl); }

// Whatever the run changed was synced by its commit or taken back by its
// abort, so a close has nothing left to report.
void closeFiles(JamArea* jam) {
  (void)closeFile(&jam->jhr);
  (void)closeFile(&jam->jdt);
  (void)closeFile(&jam->jdx);
  (void)closeFile(&jam->jlr);
}

// The fixed header, when the base may be trusted.
Status loadFixed(const JamArea& jam, JamFixedHeader* fixed) {
  Status status = readFixedHeader(jam.jhr, fixed);
  if (!status) return status;
  std::string problem = jamFixedProblem(*fixed);
  if (!problem.empty()) return failure(StatusCode::corrupt, jam.jhr.path, problem);
  return {};
}

// Local time as seconds since 1970, the way JAM stores every date.
uint32_t localSecondsNow() {
  time_t now = clockNow();
  return uint32_t(int64_t(now) + int64_t(utcOffsetMinutes(now)) * 60);
}

// The fixed header into a .jhr that holds none yet.
Status initialiseIfEmpty(Area* area, JamArea* jam) {
  JamFixedHeader fixed;
  freshFixedHeader(localSecondsNow(), &fixed);
  uint8_t bytes[kFixedHeaderSize];
  encodeFixedHeader(fixed, bytes);
  return initialiseEmptyBase(area->path, {&jam->jhr, &jam->jdx, {&jam->jhr, &jam->jdt, &jam->jdx, &jam->jlr}}, bytes,
                             sizeof bytes, area->openWaitSeconds);
}

// Cuts the files back to where they ended when this run began staging: only
// bytes this run wrote past them, none an index record reaches.
void cutStaged(JamArea* jam) {
  struct Cut {
    File* file;
    uint64_t end;
  };
  for (Cut cut : {Cut{&jam->jdx, jam->jdxStart}, Cut{&jam->jhr, jam->jhrStart}, Cut{&jam->jdt, jam->jdtStart}})
    if (fileSizeOr(*cut.file, -1) != int64_t(cut.end)) (void)truncateFile(*cut.file, cut.end);
}

void endStaging(JamArea* jam) {
  jam->staging = false;
  jam->stagedIndex.clear();
  jam->stagedActive = 0;
}

// Drops what this session staged and has not made visible.
void abortStaged(JamArea* jam) {
  if (!jam->staging) return;
  cutStaged(jam);
  endStaging(jam);
}

// The first append of a transaction: the base as found under the lock. The
// lock has finished any cut-short commit and checked the end of the base.
Status beginStaging(JamArea* jam) {
  Status status = loadFixed(*jam, &jam->fixed);
  JamIndexShape shape;
  if (status) status = indexShape(*jam, &shape);
  uint64_t jhrSize = 0, jdtSize = 0;
  if (status) status = fileSize(jam->jhr, &jhrSize);
  if (status) status = fileSize(jam->jdt, &jdtSize);
  if (status && shape.fragment != 0)
    status = failure(StatusCode::corrupt, jam->jdx.path, "the index ends in a partial record");
  if (!status) return status;
  jam->records = shape.records;
  jam->jdxStart = uint64_t(shape.records) * kIndexRecordSize;
  jam->jhrStart = jam->jhrAt = jhrSize;
  jam->jdtStart = jam->jdtAt = jdtSize;
  jam->stagedIndex.clear();
  jam->stagedActive = 0;
  jam->staging = true;
  return {};
}

Status stageOne(JamArea* jam, const Message& message) {
  uint32_t position = jam->records + uint32_t(jam->stagedIndex.size() / kIndexRecordSize);
  if (uint64_t(jam->fixed.baseMsgNum) + position >= 0xFFFFFFFFu)
    return failure(StatusCode::invalid, jam->jdx.path, "every message number is used up");
  JamMessageBytes bytes = buildJamMessage(message.header, message.control, message.text, jam->netmail,
                                          jam->fixed.baseMsgNum + position, uint32_t(jam->jdtAt));
  // Offsets are u32.
  if (jam->jdtAt + bytes.text.size() > 0xFFFFFFFFu || jam->jhrAt + bytes.header.size() > 0xFFFFFFFFu)
    return failure(StatusCode::noSpace, jam->jhr.path, "the base would grow past 4 GiB");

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

// After the index: stored. What fails now is told, not taken back.
Status followUp(const Status& why, const char* what) {
  return failure(StatusCode::followUpFailed, why.reason,
                 std::string("the post is stored, but ") + what + "; the next post completes it");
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
  // Another program may have changed the base while we waited, or a run of
  // ours may have died in its commit: finish that first, then make sure the
  // end of the base is what an append can continue.
  JamFixedHeader fixed;
  JamIndexShape shape;
  status = loadFixed(*jam, &fixed);
  if (status && isWritable(jam->jhr) && isWritable(jam->jdx)) status = jamRollForward(jam, &shape);
  if (status) status = readFixedHeader(jam->jhr, &fixed);
  if (status) status = verifyJamTail(*jam, fixed, shape);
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
  std::vector<uint8_t> intent = encodeJamIntent(jam->fixed, jam->records, jam->stagedIndex);
  // Texts, headers and the commit record must be stable before an index
  // record names them.
  Status status = writeAt(jam->jhr, intent.data(), intent.size(), jam->jhrAt);
  if (status) status = syncFile(jam->jdt);
  if (status) status = syncFile(jam->jhr);
  if (status) status = writeAt(jam->jdx, jam->stagedIndex.data(), jam->stagedIndex.size(), jam->jdxStart);
  if (!status) {
    abortStaged(jam);
    return status;
  }
  // Readers see the post from here on; nothing below takes it back.
  Status synced = syncFile(jam->jdx);
  JamFixedHeader fixed = jam->fixed;
  fixed.activeMsgs += jam->stagedActive;
  fixed.modCounter += count;  // one change per message; wraps at 2^32 as JAM wants
  uint8_t bytes[kFixedHeaderSize];
  encodeFixedHeader(fixed, bytes);
  // One write; the fields it changes lie in its first 16 bytes.
  status = writeAt(jam->jhr, bytes, sizeof bytes, 0);
  if (status) status = syncFile(jam->jhr);
  endStaging(jam);
  // The commit record stays for the next lock until index and fixed header are stored.
  if (!synced) return followUp(synced, "its index could not be synced");
  if (!status) return followUp(status, "the fixed header could not be updated");
  if (truncateFile(jam->jhr, jam->jhrAt)) (void)syncFile(jam->jhr);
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
    AreaFormat::jam, kAreaTypeJam, true,    jamOpen, jamLock,  jamStage, jamCommit,
    jamAbort,        jamClose,     jamList, jamRead, jamCheck, jamNotes, jamRepair,
};
