// JAM bases: opening, creating, locking, staging messages and committing them.
//
// The .jdx decides what is stored, as it does for every JAM reader: record k
// is message BaseMsgNum + k, and a message is stored when its record names a
// whole header that is not marked deleted. ActiveMsgs is a counter kept
// right, not a commit mark. Nothing here ever cuts or rewrites bytes an
// index record of another post reaches.
//
// A post is one transaction under the lock on byte 0 of the .jhr:
//   1. the lock settles a post an earlier run left cut short
//      (jam_recover.cpp) and checks the end of the base (jam_verify.cpp,
//      jam_lock.cpp);
//   2. each message is staged: its text gathered in a buffer for the end of
//      the .jdt (written when 256 KiB have gathered), its header, marked
//      deleted, in a buffer for the end of the .jhr, its index record in
//      memory. When 512 KiB of headers have gathered they are written, but
//      only after a commit record naming them follows the texts in the .jdt
//      and is synced, and they are synced before later texts go over it;
//   3. the commit writes the rest of the texts and after them the commit
//      record in one write, syncs the .jdt; writes the rest of the headers
//      in one write and syncs the .jhr; writes all index records in one
//      write after the last whole record and syncs the .jdx; then clears the
//      deleted marks (one write when every header is still in the buffer;
//      from here the post is stored), writes the fixed header with
//      ActiveMsgs and ModCounter raised, syncs the .jhr, and cuts its commit
//      record.
// So the base is what the JAM document describes at every point: headers
// follow one another, and every header no index record names is marked
// deleted. A failure before the marks are cleared cuts the files back to
// their ends as found under the lock: only bytes this run staged, the
// record last. A crash leaves the record to prove which bytes are the
// post's, and the next lock settles it. A failure after the marks are
// cleared does not take the post back, since a reader may have seen it: the
// run reports the post stored with a warning.
#include <cstring>
#include <string>

#include "msgbase/area.h"
#include "msgbase/area_files.h"
#include "msgbase/jam_records.h"
#include "msgbase/recovery_record.h"
#include "platform/platform.h"

using namespace jam;

namespace {

JamArea* jamOf(Area* area) { return static_cast<JamArea*>(area->impl); }

std::string jamPending(Area* area) { return jamPendingCommit(*jamOf(area)); }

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
  if (!status.ok()) return status;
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
// bytes this run wrote past them, none an index record of another post
// reaches. The .jdt, which holds the commit record, goes last.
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
  std::string().swap(jam->textBuffer);
  std::vector<uint8_t>().swap(jam->headerBuffer);
  std::vector<uint8_t>().swap(jam->stagedIndex);
  jam->stagedActive = 0;
}

// Drops what this session staged and has not made visible.
void abortStaged(JamArea* jam) {
  if (!jam->staging) return;
  cutStaged(jam);
  endStaging(jam);
}

// The first append of a transaction: the base as found under the lock. The
// lock has settled any cut-short post and checked the end of the base.
Status beginStaging(JamArea* jam) {
  Status status = loadFixed(*jam, &jam->fixed);
  JamIndexShape shape;
  if (status.ok()) status = indexShape(*jam, &shape);
  uint64_t jhrSize = 0, jdtSize = 0;
  if (status.ok()) status = fileSize(jam->jhr, &jhrSize);
  if (status.ok()) status = fileSize(jam->jdt, &jdtSize);
  if (status.ok() && shape.fragment != 0)
    status = failure(StatusCode::corrupt, jam->jdx.path, "the index ends in a partial record");
  if (!status.ok()) return status;
  endStaging(jam);
  jam->records = shape.records;
  jam->jdxStart = uint64_t(shape.records) * kIndexRecordSize;
  jam->jhrStart = jam->jhrAt = jam->jhrWritten = jhrSize;
  jam->jdtStart = jam->jdtAt = jam->jdtWritten = jdtSize;
  jam->staging = true;
  return {};
}

// The commit record of everything staged so far.
std::vector<uint8_t> commitRecord(const JamArea& jam) {
  JamCommit c;
  c.baseMsgNum = jam.fixed.baseMsgNum;
  c.oldModCounter = jam.fixed.modCounter;
  c.oldActiveMsgs = jam.fixed.activeMsgs;
  c.first = jam.records;
  c.count = uint32_t(jam.stagedIndex.size() / kIndexRecordSize);
  c.active = jam.stagedActive;
  c.jhrStart = uint32_t(jam.jhrStart);
  c.jhrEnd = uint32_t(jam.jhrAt);
  c.jdtStart = uint32_t(jam.jdtStart);
  c.recordAt = uint32_t(jam.jdtAt);
  c.records = jam.stagedIndex;
  return encodeJamCommit(c);
}

// Writes the gathered texts, and the commit record after them when asked,
// in one write. The record is not counted as written: the next texts go
// over it.
Status writeTexts(JamArea* jam, bool withRecord) {
  if (withRecord) {
    std::vector<uint8_t> record = commitRecord(*jam);
    jam->textBuffer.append(record.begin(), record.end());
  }
  if (jam->textBuffer.empty()) return {};
  Status status = writeAt(jam->jdt, jam->textBuffer.data(), jam->textBuffer.size(), jam->jdtWritten);
  jam->textBuffer.clear();
  if (!status.ok()) return status;
  jam->jdtWritten = jam->jdtAt;
  return {};
}

// Writes the gathered headers past the last one. A commit record naming
// them is stable first, so that a crash in this write leaves the proof that
// the bytes are ours; the headers are stable before the next texts may go
// over that record.
Status writeHeaders(JamArea* jam) {
  Status status = writeTexts(jam, true);
  if (status.ok()) status = syncFile(jam->jdt);
  if (status.ok()) status = writeAt(jam->jhr, jam->headerBuffer.data(), jam->headerBuffer.size(), jam->jhrWritten);
  if (status.ok()) status = syncFile(jam->jhr);
  if (!status.ok()) return status;
  jam->jhrWritten = jam->jhrAt;
  jam->headerBuffer.clear();
  return {};
}

Status stageOne(JamArea* jam, const Message& message) {
  uint32_t position = jam->records + uint32_t(jam->stagedIndex.size() / kIndexRecordSize);
  if (uint64_t(jam->fixed.baseMsgNum) + position >= 0xFFFFFFFFu)
    return failure(StatusCode::invalid, jam->jdx.path, "every message number is used up");
  JamMessageBytes bytes = buildJamMessage(message.header, message.control, message.text, jam->netmail,
                                          jam->fixed.baseMsgNum + position, uint32_t(jam->jdtAt));
  // Offsets are u32, and the commit record follows the texts.
  if (jam->jdtAt + bytes.text.size() + kRecoveryFrameSize + kCommitBodyHeadSize + jam->stagedIndex.size() +
              kIndexRecordSize >
          0xFFFFFFFFu ||
      jam->jhrAt + bytes.header.size() > 0xFFFFFFFFu)
    return failure(StatusCode::noSpace, jam->jhr.path, "the base would grow past 4 GiB");
  // Unnamed until the commit, and so deleted until then, as JAM wants.
  bytes.header[kMsgDeletedByteOffset] |= uint8_t(kMsgDeleted >> 24);
  Status status;
  if (!jam->headerBuffer.empty() && jam->headerBuffer.size() + bytes.header.size() > kJamHeaderBufferSize)
    status = writeHeaders(jam);
  if (status.ok() && jam->textBuffer.size() + bytes.text.size() > kJamTextBufferSize) status = writeTexts(jam, false);
  if (!status.ok()) return status;
  if (jam->textBuffer.capacity() < kJamTextBufferSize) jam->textBuffer.reserve(kJamTextBufferSize);
  if (jam->headerBuffer.capacity() < kJamHeaderBufferSize) jam->headerBuffer.reserve(kJamHeaderBufferSize);
  jam->textBuffer += bytes.text;
  jam->headerBuffer.insert(jam->headerBuffer.end(), bytes.header.begin(), bytes.header.end());
  uint8_t record[kIndexRecordSize];
  encodeIndex({bytes.toCrc, uint32_t(jam->jhrAt)}, record);
  jam->stagedIndex.insert(jam->stagedIndex.end(), record, record + sizeof record);
  jam->stagedActive += bytes.active;
  jam->jdtAt += bytes.text.size();
  jam->jhrAt += bytes.header.size();
  return {};
}

// After the marks are cleared: stored. What fails now is told, not taken back.
Status followUp(const Status& why, const char* what) {
  return failure(StatusCode::followUpFailed, why.reason,
                 std::string("the post is stored, but ") + what + "; the next post completes it");
}

// A .jdt or .jdx missing beside a .jhr that holds its fixed header is a
// lost file of a base, not a base that is not there: damage, for repair.
Status lostFile(const JamArea& jam, const Status& opened) {
  if (opened.code != StatusCode::notFound || !jam.jhr.isOpen() || fileSizeOr(jam.jhr, 0) < int64_t(kFixedHeaderSize))
    return opened;
  const char* what = jam.jdt.isOpen() ? "index" : "text";
  return failure(StatusCode::corrupt, opened.reason,
                 std::string("the base's ") + what + " file is missing beside its .jhr: it was lost");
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
    bool headerless = status.ok() && fileSizeOr(jam->jhr, 0) < int64_t(kFixedHeaderSize);
    int flags = headerless ? kOpenWrite | kOpenCreate : kOpenWrite;
    if (status.ok()) status = openFile(base + kTextExtension, flags, &jam->jdt);
    if (status.ok()) status = openFile(base + kIndexExtension, flags, &jam->jdx);
    if (status.ok()) status = openFile(base + kLastReadExtension, kOpenWrite | kOpenCreate, &jam->jlr);
    if (status.ok() && headerless) status = initialiseIfEmpty(area, jam);
  } else {
    status = openBaseFile(base + kHeaderExtension, &jam->jhr);
    if (status.ok()) status = openBaseFile(base + kTextExtension, &jam->jdt);
    if (status.ok()) status = openBaseFile(base + kIndexExtension, &jam->jdx);
  }
  status = lostFile(*jam, status);
  JamFixedHeader fixed;
  if (status.ok() && !loadFixed(*jam, &fixed).ok()) {
    // Seen without the lock, a base may be in the middle of its creation;
    // look once more while holding the lock before refusing it.
    status = lockFirstByte(jam->jhr, area->openWaitSeconds);
    if (status.ok()) {
      status = loadFixed(*jam, &fixed);
      unlockFirstByte(jam->jhr);
    }
  }
  if (!status.ok()) {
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
  if (!status.ok()) return status;
  // Another program may have changed the base while we waited, or a run of
  // ours may have died in its commit: finish that first, then make sure the
  // end of the base is what an append can continue.
  JamFixedHeader fixed;
  JamIndexShape shape;
  status = loadFixed(*jam, &fixed);
  bool writable = isWritable(jam->jhr) && isWritable(jam->jdt) && isWritable(jam->jdx);
  if (status.ok()) status = writable ? jamRollForward(jam, &shape) : indexShape(*jam, &shape);
  if (status.ok()) status = readFixedHeader(jam->jhr, &fixed);
  if (status.ok()) status = verifyJamTail(*jam, fixed, shape);
  if (status.ok()) status = verifyJamUnindexedTail(*jam, shape);
  if (!status.ok()) {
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
  if (status.ok() && !jam->staging) status = beginStaging(jam);
  if (status.ok()) status = stageOne(jam, message);
  if (!status.ok()) abortStaged(jam);  // a post is all its messages or none
  return status;
}

Status jamCommit(Area* area) {
  JamArea* jam = jamOf(area);
  if (!jam->staging || jam->stagedIndex.empty()) return {};
  uint32_t count = uint32_t(jam->stagedIndex.size() / kIndexRecordSize);
  // Texts and the record, then the headers, each synced before the index
  // names them; then the index.
  bool inMemory = jam->jhrWritten == jam->jhrStart;  // every header is still in the buffer
  Status status = writeTexts(jam, true);
  if (status.ok()) status = syncFile(jam->jdt);
  if (status.ok()) status = writeAt(jam->jhr, jam->headerBuffer.data(), jam->headerBuffer.size(), jam->jhrWritten);
  if (status.ok()) status = syncFile(jam->jhr);
  if (status.ok()) status = writeAt(jam->jdx, jam->stagedIndex.data(), jam->stagedIndex.size(), jam->jdxStart);
  if (status.ok()) status = syncFile(jam->jdx);
  // The index names the headers, all still marked deleted; clearing the
  // marks makes the post visible: one write when the headers are at hand.
  if (status.ok() && inMemory) {
    for (size_t k = 0; k < count; k++) {
      uint32_t at = readU32(&jam->stagedIndex[k * kIndexRecordSize] + kIndexHdrOffsetOffset);
      jam->headerBuffer[at - jam->jhrStart + kMsgDeletedByteOffset] &= 0x7F;
    }
    status = writeAt(jam->jhr, jam->headerBuffer.data(), jam->headerBuffer.size(), jam->jhrStart);
  } else if (status.ok()) {
    std::vector<uint8_t>().swap(jam->headerBuffer);
    std::string().swap(jam->textBuffer);
    status = clearDeletedMarks(jam->jhr, jam->jhrStart, jam->jhrAt, jam->stagedIndex);
  }
  if (!status.ok()) {
    abortStaged(jam);
    return status;
  }
  // Readers see the post from here on; nothing below takes it back.
  JamFixedHeader fixed = jam->fixed;
  fixed.activeMsgs += jam->stagedActive;
  fixed.modCounter += count;  // one change per message; wraps at 2^32 as JAM wants
  uint8_t bytes[kFixedHeaderSize];
  encodeFixedHeader(fixed, bytes);
  // One write; the fields it changes lie in its first 16 bytes.
  status = writeAt(jam->jhr, bytes, sizeof bytes, 0);
  if (status.ok()) status = syncFile(jam->jhr);
  uint64_t recordAt = jam->jdtAt;
  endStaging(jam);
  // The commit record stays for the next lock until the marks and the fixed header are stored.
  if (!status.ok()) return followUp(status, "the fixed header could not be updated");
  // Unsynced: should the cut be lost, the next lock finds the record of a
  // stored post and cuts it again.
  status = truncateFile(jam->jdt, recordAt);
  if (!status.ok()) return followUp(status, "its commit record could not be removed from the .jdt");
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

constexpr const char* kJamExtensions[] = {jam::kHeaderExtension, jam::kTextExtension, jam::kIndexExtension,
                                          jam::kLastReadExtension};

const AreaFormatOps kJamFormat = {
    .info =
        {
            .id = AreaFormat::jam,
            .prefix = '!',
            .pathIsBase = true,
            .extensions = kJamExtensions,
            .originSuffix = ".jor",
            .firstNumber = jam::kFreshBaseMsgNum,
            .needsPacketSetup = false,
            .typeCode = kAreaTypeJam,
            .takesEchomailFlag = true,
        },
    .open = jamOpen,
    .lock = jamLock,
    .stage = jamStage,
    .commit = jamCommit,
    .abort = jamAbort,
    .close = jamClose,
    .list = jamList,
    .read = jamRead,
    .check = jamCheck,
    .notes = jamNotes,
    .repair = jamRepair,
    .pending = jamPending,
};
