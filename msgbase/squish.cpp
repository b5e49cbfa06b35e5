// Squish bases: opening, creating, locking and posting messages.
//
// What is committed is what the base header says: num_msg index records,
// frames up to end_frame. A post is one transaction under the lock:
//   1. each message (squishStage) is staged at the pending end_frame, with
//      prev_frame set and linked to the message staged after it; the frames
//      gather in memory and are written beyond end_frame in writes of about
//      kStageChunk bytes, the index records wait for the commit. Neither the
//      header nor any committed frame is touched, so neither an index
//      reader nor a chain walker can reach a staged message;
//   2. squishCommit writes the rest of the frames and, right after them (at
//      the end_frame of the header to come), the link record; then the
//      index records after the committed ones in one write, and syncs both
//      files; it writes the 256-byte header that names every staged message
//      at once and syncs the .sqd again: the post is committed;
//   3. then the one chain link into the post, from the old last frame to its
//      first frame, synced (squish_link.cpp), and the link record is cut. A
//      chain walker sees the new messages only from here, and never one
//      that is not committed. A crash before the link is stored leaves a
//      committed post the chain does not reach yet; the next lock completes
//      the link from its record (roll forward) before it writes anything else.
// No recovery byte lies where a reader counts: the records lie past
// end_frame in the .sqd, and the .sqi holds only index records.
// Four fsync calls, however many parts; a trimming post (squish_trim.cpp)
// syncs its undo record once more before it changes committed bytes.
// Until the header write, the base on disk says what it said before the
// post; a crash leaves at most uncommitted leftovers behind the committed
// state (bytes beyond end_frame, index records beyond num_msg), which
// readers and the check ignore and the next lock cuts away. A failed write
// before the commit rolls back at once, so the files are byte for byte what
// they were before the post.
//
// When the final sync of the header fails, the header is already in place
// and readers may have seen the post. It is taken back only if the old
// header can be written and synced again; if that fails too, the post is
// left in place, linked, and reported as stored with a warning (exit code
// 7): every reader sees it once, and the run does not tell the caller to
// post it again, so no retry doubles it. A later power failure could still
// lose it; the warning says so.
//
// Control block and text are stored without a terminating NUL; ctrl_length
// and msg_length count exactly the bytes stored. Readers stop at a NUL or at
// the length, so bases written with stored NULs read back the same.
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/area_files.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

SquishArea* squishOf(Area* area) { return static_cast<SquishArea*>(area->impl); }

std::string squishPending(Area* area) { return squishPendingRecovery(*squishOf(area)); }

// Whatever the run changed was synced by its commit or taken back by its
// abort, so a close has nothing left to report.
void closeFiles(SquishArea* sq) {
  (void)closeFile(&sq->sqd);
  (void)closeFile(&sq->sqi);
}

// The header with every quick check; ok when the base may be trusted.
Status loadBase(const SquishArea& sq, SquishBase* base) {
  Status status = readBase(sq.sqd, base);
  if (!status.ok()) return status;
  std::string problem = baseProblem(*base, fileSizeOr(sq.sqd, -1), fileSizeOr(sq.sqi, -1));
  if (problem.empty()) problem = endsProblem(sq.sqd, sq.sqi, *base);
  if (!problem.empty()) return failure(StatusCode::corrupt, sq.sqd.path, problem);
  return {};
}

// A base refused as damaged that ends in a recovery record of ours that is
// not this base's: the refusal says so, since that record is left alone.
Status withForeignRecord(Status status, const SquishArea& sq) {
  if (status.code != StatusCode::corrupt) return status;
  std::string pending = squishPendingRecovery(sq);
  if (pending.find("left alone") != std::string::npos) status.reason += "; " + pending;
  return status;
}

// A fresh header into a .sqd that holds none yet.
Status initialiseIfEmpty(Area* area, SquishArea* sq) {
  SquishBase base;
  freshBase(&base);
  uint8_t bytes[kBaseHeaderSize];
  encodeBase(base, bytes);
  return initialiseEmptyBase(area->path, {&sq->sqd, &sq->sqi, {&sq->sqd, &sq->sqi}}, bytes, sizeof bytes,
                             area->openWaitSeconds);
}

// Takes back every staged message: the header and the old last frame as they
// were, both files cut to their committed lengths. Best effort: the failure
// that led here is what the caller reports, and whatever a failing disk keeps
// of the staged bytes is a leftover the next lock cuts away. When even the
// old header cannot be written, nothing else is touched: a header that may
// name the staged frames must keep finding them (the undo record of a trim
// and the next lock settle the rest).
void abortStaged(SquishArea* sq) {
  const SquishBase& was = sq->committed;
  uint8_t headerBytes[kBaseHeaderSize];
  encodeBase(was, headerBytes);
  if (writeAt(sq->sqd, headerBytes, sizeof headerBytes, 0).ok()) {
    // The undo record is on disk before the trim changes a byte; with the
    // old header back in place it applies again.
    if (sq->undoWritten) (void)squishUndoTrim(sq->sqd, sq->sqi);
    if (was.lastFrame != 0) (void)writeAt(sq->sqd, sq->committedLastFrame, kFrameHeaderSize, was.lastFrame);
    (void)truncateFile(sq->sqd, was.endFrame);
    (void)truncateFile(sq->sqi, uint64_t(was.numMsg) * kIndexRecordSize);
    (void)syncFile(sq->sqd);
    (void)syncFile(sq->sqi);
  }
  sq->undoWritten = false;
  sq->stagedCount = 0;
  sq->frames.clear();
  sq->index.clear();
}

// The final sync of the header failed: the header is in place and readers
// may have seen the post. True when the old header is written and synced
// again, so the post is durably not there.
bool storedOldHeader(SquishArea* sq) {
  uint8_t headerBytes[kBaseHeaderSize];
  encodeBase(sq->committed, headerBytes);
  return writeAt(sq->sqd, headerBytes, sizeof headerBytes, 0).ok() && syncFile(sq->sqd).ok();
}

// The first message of a post: the header on disk is what the post builds on.
Status beginStaging(SquishArea* sq) {
  Status status = loadBase(*sq, &sq->committed);
  if (status.ok() && sq->committed.lastFrame != 0)
    status = readAt(sq->sqd, sq->committedLastFrame, kFrameHeaderSize, sq->committed.lastFrame);
  sq->pending = sq->committed;
  sq->frames.clear();
  sq->index.clear();
  return status;
}

// Adds the frame and index record of one message beyond the committed state
// and advances the pending header. The frame staged before it links to it.
Status stageOne(SquishArea* sq, const Message& message) {
  SquishBase& base = sq->pending;
  if (base.uid == kInvalidUmsgid)
    return failure(StatusCode::invalid, sq->sqd.path, "every UMSGID is used up (uid 0xFFFFFFFF)");

  uint32_t ctrlLength = uint32_t(message.control.size());
  uint64_t dataLength = uint64_t(kHeaderRecordSize) + message.control.size() + message.text.size();
  uint32_t at = base.endFrame;
  if (uint64_t(at) + kFrameHeaderSize + dataLength > 0xFFFFFFFFu)  // offsets are u32
    return failure(StatusCode::noSpace, sq->sqd.path, "the base would grow past 4 GiB");

  // The frame staged before links to this one: in memory while it is still
  // there (it is linked before any write of its own), else on disk.
  Status status;
  if (sq->stagedCount > 0 && !sq->frames.empty())
    writeU32(sq->frames.data() + (base.lastFrame - sq->framesAt) + kFrameNextOffset, at);
  else if (sq->stagedCount > 0) {
    uint8_t link[4];
    writeU32(link, at);
    status = writeAt(sq->sqd, link, sizeof link, uint64_t(base.lastFrame) + kFrameNextOffset);
  }
  if (status.ok() && !sq->frames.empty() && sq->frames.size() + kFrameHeaderSize + dataLength > kStageChunk)
    status = writeStagedFrames(*sq);
  if (!status.ok()) return status;
  if (sq->frames.empty()) {
    sq->framesAt = at;
    if (sq->frames.capacity() < kStageChunk) sq->frames.reserve(kStageChunk);
  }

  SquishFrame frame{};
  frame.id = kFrameSignature;
  frame.prev = base.lastFrame;
  frame.frameLength = uint32_t(dataLength);
  frame.msgLength = uint32_t(dataLength);
  frame.ctrlLength = ctrlLength;
  frame.type = kFrameTypeNormal;

  MessageHeader header = message.header;
  writeU32(header.attributes, readU32(header.attributes) | kAttrUmsgid);
  writeU32(header.umsgid, base.uid);

  size_t offset = sq->frames.size();
  sq->frames.resize(offset + kFrameHeaderSize + dataLength);
  uint8_t* bytes = sq->frames.data() + offset;
  encodeFrame(frame, bytes);
  std::memcpy(bytes + kFrameHeaderSize, &header, kHeaderRecordSize);
  std::memcpy(bytes + kFrameHeaderSize + kHeaderRecordSize, message.control.data(), ctrlLength);
  std::memcpy(bytes + kFrameHeaderSize + kHeaderRecordSize + ctrlLength, message.text.data(), message.text.size());

  uint8_t record[kIndexRecordSize];
  encodeIndex({at, base.uid, squishIndexHash(header)}, record);
  sq->index.insert(sq->index.end(), record, record + sizeof record);

  base.numMsg++;
  base.highMsg = base.numMsg;
  base.uid++;
  if (base.beginFrame == 0) base.beginFrame = at;
  base.lastFrame = at;
  base.endFrame = uint32_t(at + kFrameHeaderSize + dataLength);
  return {};
}

// Cuts away what a post that never committed left behind, so that the files
// end where the header says and the last frame links nowhere.
Status cutLeftovers(SquishArea* sq, const SquishBase& base) {
  bool cut = false;
  Status status;
  if (fileSizeOr(sq->sqd, -1) != int64_t(base.endFrame)) {
    status = truncateFile(sq->sqd, base.endFrame);
    cut = true;
  }
  uint64_t indexEnd = uint64_t(base.numMsg) * kIndexRecordSize;
  if (status.ok() && fileSizeOr(sq->sqi, -1) != int64_t(indexEnd)) {
    status = truncateFile(sq->sqi, indexEnd);
    cut = true;
  }
  SquishFrame last;
  if (status.ok() && base.lastFrame != 0) status = readFrame(sq->sqd, base.lastFrame, &last);
  if (status.ok() && base.lastFrame != 0 && last.next != 0) {
    last.next = 0;
    uint8_t lastBytes[kFrameHeaderSize];
    encodeFrame(last, lastBytes);
    status = writeAt(sq->sqd, lastBytes, sizeof lastBytes, base.lastFrame);
    cut = true;
  }
  if (status.ok() && cut) status = syncFile(sq->sqd);
  if (status.ok() && cut) status = syncFile(sq->sqi);
  return status;
}

}  // namespace

// A lost index is damage for repair to mend: a post into it would count
// its messages from 0.
static Status openIndex(const std::string& path, int flags, File* sqi, bool baseFile) {
  Status status = baseFile ? openBaseFile(path, sqi) : openFile(path, flags, sqi);
  if (status.code == StatusCode::notFound)
    return failure(StatusCode::corrupt, path, "the index of the base is missing; nothing was written");
  return status;
}

Status squishOpen(Area* area, int mode, const PacketSetup*) {
  std::string sqdPath = area->path + kDataExtension;
  std::string sqiPath = area->path + kIndexExtension;
  SquishArea* sq = new SquishArea;
  Status status;
  if (mode == kAreaCreate) {
    // Missing files are created with the base name as given and lower-case
    // extensions; files that exist are found in any case. A .sqd that holds
    // a header keeps it, and a lost index is not replaced by an empty one.
    status = openFile(sqdPath, kOpenWrite | kOpenCreate, &sq->sqd);
    bool headerless = status.ok() && fileSizeOr(sq->sqd, 0) < int64_t(kBaseHeaderSize);
    if (status.ok()) status = openIndex(sqiPath, headerless ? kOpenWrite | kOpenCreate : kOpenWrite, &sq->sqi, false);
    if (status.ok() && headerless) status = initialiseIfEmpty(area, sq);
  } else {
    status = openBaseFile(sqdPath, &sq->sqd);
    if (status.ok()) status = openIndex(sqiPath, 0, &sq->sqi, true);
  }
  // Opening writes nothing: a trimming post that died before its commit is
  // put back by the lock (or a repair). Until then the base is not read.
  SquishUndo undo;
  if (status.ok()) status = findSquishUndo(sq->sqd, &undo);
  sq->undoPending = undo.applies();
  SquishBase base;
  if (status.ok() && !sq->undoPending && !loadBase(*sq, &base).ok()) {
    // Seen without the lock, a base may be in the middle of another program's
    // change; look once more while holding the lock before refusing it.
    status = lockFirstByte(sq->sqd, area->openWaitSeconds);
    if (status.ok()) {
      status = findSquishUndo(sq->sqd, &undo);
      sq->undoPending = undo.applies();
      if (status.ok() && !sq->undoPending) status = loadBase(*sq, &base);
      unlockFirstByte(sq->sqd);
    }
  }
  if (!status.ok()) {
    status = withForeignRecord(status, *sq);
    closeFiles(sq);
    delete sq;
    return status;
  }
  area->impl = sq;
  return {};
}

Status squishLock(Area* area, int waitSeconds, int waitedSeconds) {
  SquishArea* sq = squishOf(area);
  if (sq->locked) return {};
  Status status = lockFirstByte(sq->sqd, waitSeconds, waitedSeconds);
  if (!status.ok()) return status;
  // Another program may have changed the base while we waited, or a post may
  // have died: a trim before its commit is put back, a link after it is
  // completed.
  SquishBase base;
  if (isWritable(sq->sqd) && isWritable(sq->sqi)) status = squishSettleRecovery(sq);
  if (status.ok()) status = loadBase(*sq, &base);
  if (status.ok()) status = verifySquishBase(*sq, base);
  if (status.ok()) status = cutLeftovers(sq, base);
  if (!status.ok()) {
    status = withForeignRecord(status, *sq);
    unlockFirstByte(sq->sqd);
    return status;
  }
  sq->locked = true;
  return {};
}

Status squishStage(Area* area, const Message& message) {
  SquishArea* sq = squishOf(area);
  // A caller that forgot lockArea still gets a safe post: the lock is taken
  // here and held until the area is closed.
  if (!sq->locked) {
    Status locked = squishLock(area, area->openWaitSeconds, 0);
    if (!locked.ok()) return locked;
  }
  if (sq->stagedCount == 0) {
    Status begun = beginStaging(sq);
    if (!begun.ok()) return begun;
  }
  Status status = stageOne(sq, message);
  if (!status.ok()) {
    abortStaged(sq);
    return status;
  }
  sq->stagedCount++;
  return {};
}

// Everything of the post up to the header write: frames, index records and
// the link record, durable; with a trim, its undo record durable before the
// changes it covers. *linkFrom is the frame to link to the post's first.
static Status stageDurably(SquishArea* sq, SquishTrim* trim, uint32_t* linkFrom) {
  const SquishBase& committed = sq->committed;
  uint32_t first = committed.endFrame;  // the post's first frame
  *linkFrom = committed.lastFrame;
  Status status = writeStagedFrames(*sq);
  // Deleting down to max_msg is worked out on the frames as written.
  if (status.ok()) status = squishPlanTrim(sq, trim);
  if (!status.ok()) return status;
  if (trim->count > 0) *linkFrom = trim->linkFrom;
  std::vector<uint8_t> link;
  if (*linkFrom != 0) link = squishLinkRecord(*linkFrom, first, sq->pending);
  if (status.ok() && !link.empty()) status = writeAt(sq->sqd, link.data(), link.size(), sq->pending.endFrame);
  if (trim->count == 0) {
    if (status.ok())
      status = writeAt(sq->sqi, sq->index.data(), sq->index.size(), uint64_t(committed.numMsg) * kIndexRecordSize);
    if (status.ok()) status = syncFile(sq->sqd);
    if (status.ok()) status = syncFile(sq->sqi);
    return status;
  }
  // A trim changes committed bytes: the undo record first, on disk.
  sq->undoWritten = true;
  if (status.ok()) status = squishWriteUndo(*sq, *trim, uint64_t(sq->pending.endFrame) + link.size());
  if (status.ok()) status = syncFile(sq->sqd);
  if (status.ok()) status = squishApplyTrim(*sq, *trim);
  // A base already over its limit loses more than the post adds: the .sqi
  // ends at the new count before the commit (the undo record holds the rest).
  uint64_t indexEnd = uint64_t(sq->pending.numMsg) * kIndexRecordSize;
  if (status.ok() && sq->pending.numMsg < committed.numMsg) status = truncateFile(sq->sqi, indexEnd);
  if (status.ok()) status = syncFile(sq->sqd);
  if (status.ok()) status = syncFile(sq->sqi);
  return status;
}

Status squishCommit(Area* area) {
  SquishArea* sq = squishOf(area);
  if (sq->stagedCount == 0) return {};
  const uint32_t first = sq->committed.endFrame;
  SquishTrim trim;
  uint32_t linkFrom = 0;
  Status status = stageDurably(sq, &trim, &linkFrom);
  uint8_t headerBytes[kBaseHeaderSize];
  encodeBase(sq->pending, headerBytes);
  // The commit: one write of the 256-byte header. Every field it changes lies
  // in its first 124 bytes.
  if (status.ok()) status = writeAt(sq->sqd, headerBytes, sizeof headerBytes, 0);
  if (!status.ok()) {
    abortStaged(sq);
    return status;
  }
  status = syncFile(sq->sqd);
  if (!status.ok() && storedOldHeader(sq)) {
    abortStaged(sq);  // durably not posted
    return status;
  }
  sq->undoWritten = false;
  sq->index.clear();
  sq->stagedCount = 0;
  if (!status.ok()) {
    // Neither the post nor its absence could be made durable. No staged byte
    // was cut: readers are shown the post, and the run reports it stored.
    (void)writeAt(sq->sqd, headerBytes, sizeof headerBytes, 0);
    (void)squishLinkCommitted(sq->sqd, linkFrom, first);
    return failure(StatusCode::followUpFailed, status.reason,
                   "the post is in the base but may not survive a power failure (taking it back failed too)");
  }
  // Committed. The link follows; if it fails, the next lock completes it.
  Status linked = squishLinkCommitted(sq->sqd, linkFrom, first);
  if (!linked.ok())
    return failure(StatusCode::followUpFailed, linked.reason,
                   "the post is stored, but its chain link is not; the next post completes it");
  // Once the link is on disk its record, and a trim's undo record, are
  // leftovers: cut here, or by the next lock if this cut does not last. A
  // refused cut is told, like every refused change, though nothing is lost.
  Status cut;
  if (trim.count > 0 || linkFrom != 0) cut = truncateFile(sq->sqd, sq->pending.endFrame);
  if (cut.ok() && trim.count > 0) cut = truncateFile(sq->sqi, uint64_t(sq->pending.numMsg) * kIndexRecordSize);
  if (!cut.ok())
    return failure(
        StatusCode::followUpFailed, cut.reason,
        "the post is stored and linked, but the bytes kept for its recovery are not cut; the next post cuts them");
  return {};
}

void squishAbort(Area* area) {
  SquishArea* sq = squishOf(area);
  if (sq->stagedCount > 0) abortStaged(sq);
}

void squishClose(Area* area) {
  SquishArea* sq = squishOf(area);
  squishAbort(area);  // a post that was not committed is taken back
  if (sq->locked) unlockFirstByte(sq->sqd);
  closeFiles(sq);
  delete sq;
  area->impl = nullptr;
}

constexpr const char* kSquishExtensions[] = {squish::kDataExtension, squish::kIndexExtension};

const AreaFormatOps kSquishFormat = {
    .info =
        {
            .id = AreaFormat::squish,
            .prefix = '$',
            .pathIsBase = true,
            .extensions = kSquishExtensions,
            .originSuffix = ".SQO",
            .firstNumber = 1,
            .needsPacketSetup = false,
            .typeCode = kAreaTypeSquish,
            .takesEchomailFlag = false,
        },
    .open = squishOpen,
    .lock = squishLock,
    .stage = squishStage,
    .commit = squishCommit,
    .abort = squishAbort,
    .close = squishClose,
    .list = squishList,
    .read = squishRead,
    .check = squishCheck,
    .notes = squishNotes,
    .repair = squishRepair,
    .pending = squishPending,
};
