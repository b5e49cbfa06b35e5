// Keeping a Squish base within max_msg: the oldest messages after the first
// skip_msg are deleted in the same transaction as the post that would push
// the base past the limit. Their frames go onto the free chain (type free,
// doubly linked), the message chain is relinked around them and their index
// records are removed. Freed frames are not reused; new messages are always
// appended at end_frame.
//
// Deleting changes bytes the committed header still names (frame headers,
// the .sqi), so before any of them is touched an undo record (laid out in
// squish_format.h) is written beyond everything staged in the .sqd and
// synced. The header write stays the commit. Whoever next takes the lock
// finds the record at the end of the .sqd: if the header on disk is still the old one,
// the post did not commit and the record puts the old bytes back; either way
// the record lies beyond end_frame and is cut away as a leftover.
//
// A trim is the only part of a post that changes committed frames, so it
// reads and checks exactly those first: the frames it frees, their
// neighbours on the chain and the end of the free chain. Damage anywhere
// else in the base is left as it is, for `quillox-area check` to find.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/recovery_record.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

// Messages to delete so that at most max_msg remain: never one of the first
// skip_msg, never one of the post being written. base.numMsg counts the
// staged messages.
uint32_t deletions(const SquishBase& base, uint32_t staged) {
  uint32_t maxMsg = readU32(base.raw + kBaseMaxMsgOffset);
  uint32_t skipMsg = readU32(base.raw + kBaseSkipMsgOffset);
  if (maxMsg == 0 || base.numMsg <= maxMsg) return 0;
  uint64_t protectedCount = uint64_t(skipMsg) + staged;
  if (protectedCount >= base.numMsg) return 0;
  uint32_t deletable = uint32_t(base.numMsg - protectedCount);
  uint32_t over = base.numMsg - maxMsg;
  return over < deletable ? over : deletable;
}

Status damaged(const SquishArea& sq, const std::string& problem) {
  return failure(StatusCode::corrupt, sq.sqd.path, problem + "; the base is damaged, nothing was written");
}

bool offsetWithin(const SquishBase& base, uint32_t at) {
  return at >= kBaseHeaderSize && uint64_t(at) + kFrameHeaderSize <= base.endFrame;
}

// Frame headers read once each: the bytes as read (for the undo record) and
// the header as the trim changes it.
struct FrameReads {
  std::map<uint32_t, std::vector<uint8_t>> was;
  std::map<uint32_t, SquishFrame> now;
};

Status frameAt(const File& sqd, uint32_t at, FrameReads* reads, SquishFrame** frame) {
  if (!reads->now.count(at)) {
    std::vector<uint8_t> bytes(kFrameHeaderSize);
    Status read = readAt(sqd, bytes.data(), bytes.size(), at);
    if (!read) return read;
    decodeFrame(bytes.data(), &reads->now[at]);
    reads->was[at] = std::move(bytes);
  }
  *frame = &reads->now[at];
  return {};
}

// The run of messages a trim deletes, by their frames, with its neighbours.
struct TrimRun {
  uint32_t skip = 0;              // index position of the first deleted message
  uint32_t before = 0;            // the frame kept before them, 0 when skip_msg is 0
  std::vector<uint32_t> deleted;  // their frames, oldest first
  uint32_t after = 0;             // the frame after them; 0 when it is not staged yet
  bool afterStaged = false;       // the frame after them is the post's first
};

// Each deleted frame holds a message and lies on the chain between its index
// neighbours, the frame before links to the first of them, the frame after
// comes back from the last, and the free chain ends at last_free. A trim
// built on anything else would free a frame the chain still reaches, or cut
// the chain or the free chain, so it is refused before anything is written.
Status checkRun(const SquishArea& sq, const SquishBase& committed, const TrimRun& run, FrameReads* reads) {
  SquishFrame* frame = nullptr;
  uint32_t prev = run.before;
  for (size_t i = 0; i < run.deleted.size(); i++) {
    uint32_t at = run.deleted[i];
    std::string which = "message " + num(run.skip + i + 1) + " (deleted to keep the base's message limit)";
    if (!offsetWithin(committed, at))
      return damaged(sq, which + ": its index record points at byte " + num(at) + ", outside the frames");
    Status status = frameAt(sq.sqd, at, reads, &frame);
    if (!status) return status;
    if (!frameHoldsMessage(*frame) || uint64_t(at) + kFrameHeaderSize + frame->frameLength > committed.endFrame)
      return damaged(sq, which + ": the frame at byte " + num(at) + " holds no message");
    if (frame->prev != prev)
      return damaged(sq, which + ": the frame at byte " + num(at) + " links back to byte " + num(frame->prev) +
                             ", the index comes from byte " + num(prev));
    // The last committed frame links nowhere, or into leftovers the lock cuts.
    bool lastOfBase = i + 1 == run.deleted.size() && run.afterStaged;
    uint32_t next = i + 1 < run.deleted.size() ? run.deleted[i + 1] : run.after;
    if (lastOfBase ? frame->next != 0 && frame->next < committed.endFrame : frame->next != next)
      return damaged(sq, which + ": the frame at byte " + num(at) + " links on to byte " + num(frame->next) +
                             ", the index goes on at byte " + num(lastOfBase ? 0 : next));
    prev = at;
  }
  if (run.before != 0) {
    if (!offsetWithin(committed, run.before))
      return damaged(sq, "message " + num(run.skip) + ": its index record points at byte " + num(run.before) +
                             ", outside the frames");
    Status status = frameAt(sq.sqd, run.before, reads, &frame);
    if (!status) return status;
    if (!frameHoldsMessage(*frame) || frame->next != run.deleted.front())
      return damaged(sq, "message " + num(run.skip) + ": the frame at byte " + num(run.before) +
                             " does not link on to the next message of the index");
  }
  if (run.after != 0 && !run.afterStaged) {
    if (!offsetWithin(committed, run.after))
      return damaged(sq, "message " + num(run.skip + run.deleted.size() + 1) + ": its index record points at byte " +
                             num(run.after) + ", outside the frames");
    Status status = frameAt(sq.sqd, run.after, reads, &frame);
    if (!status) return status;
    if (!frameHoldsMessage(*frame) || frame->prev != prev)
      return damaged(sq, "the frame at byte " + num(run.after) + " does not link back to the message before it");
  }
  if (committed.lastFree != 0) {
    Status status = frameAt(sq.sqd, committed.lastFree, reads, &frame);
    if (!status) return status;
    if (frame->id != kFrameSignature || frame->type != kFrameTypeFree || frame->next != 0)
      return damaged(sq, "the header says the free chain ends at byte " + num(committed.lastFree) +
                             ", which is not the free frame that ends it");
  }
  return {};
}

}  // namespace

Status squishCheckTrim(const SquishArea& sq, const SquishBase& base) {
  SquishBase withOne = base;
  withOne.numMsg++;
  uint32_t count = deletions(withOne, 1);
  if (count == 0) return {};
  TrimRun run;
  run.skip = readU32(base.raw + kBaseSkipMsgOffset);
  // Index records skip-1 .. skip+count, as far as the base holds them.
  uint32_t first = run.skip > 0 ? run.skip - 1 : 0;
  uint32_t end = run.skip + count < base.numMsg ? run.skip + count + 1 : base.numMsg;
  std::vector<uint8_t> records(size_t(end - first) * kIndexRecordSize);
  Status status = readAt(sq.sqi, records.data(), records.size(), uint64_t(first) * kIndexRecordSize);
  if (!status) return status;
  auto offsetOf = [&](uint32_t k) { return readU32(records.data() + size_t(k - first) * kIndexRecordSize); };
  if (run.skip > 0) run.before = offsetOf(run.skip - 1);
  for (uint32_t i = 0; i < count; i++) run.deleted.push_back(offsetOf(run.skip + i));
  run.afterStaged = run.skip + count >= base.numMsg;
  if (!run.afterStaged) run.after = offsetOf(run.skip + count);
  FrameReads reads;
  return checkRun(sq, base, run, &reads);
}

Status squishPlanTrim(SquishArea* sq, SquishTrim* trim) {
  *trim = SquishTrim{};
  sq->undo.clear();
  SquishBase& base = sq->pending;
  const SquishBase& committed = sq->committed;
  uint32_t count = deletions(base, uint32_t(sq->stagedCount));
  if (count == 0) return {};

  std::vector<uint8_t> index(size_t(committed.numMsg) * kIndexRecordSize);
  Status status = readAt(sq->sqi, index.data(), index.size(), 0);
  if (!status) return status;
  // Committed records from the .sqi, the post's own from memory.
  auto offsetOf = [&](uint32_t k) {
    return k < committed.numMsg ? readU32(index.data() + size_t(k) * kIndexRecordSize)
                                : readU32(sq->index.data() + size_t(k - committed.numMsg) * kIndexRecordSize);
  };
  TrimRun run;
  run.skip = readU32(base.raw + kBaseSkipMsgOffset);
  if (run.skip > 0) run.before = offsetOf(run.skip - 1);
  for (uint32_t i = 0; i < count; i++) run.deleted.push_back(offsetOf(run.skip + i));
  run.after = offsetOf(run.skip + count);  // skip + count <= committed num_msg: at most the post's first
  run.afterStaged = run.skip + count >= committed.numMsg;
  FrameReads reads;
  status = checkRun(*sq, committed, run, &reads);
  if (!status) return status;

  // Every frame header that changes, changed in memory.
  SquishFrame* frame = nullptr;
  uint32_t lastFree = base.lastFree;
  for (uint32_t at : run.deleted) {
    if (!(status = frameAt(sq->sqd, at, &reads, &frame))) return status;
    frame->type = kFrameTypeFree;
    frame->prev = lastFree;
    frame->next = 0;
    if (lastFree != 0) {
      if (!(status = frameAt(sq->sqd, lastFree, &reads, &frame))) return status;
      frame->next = at;
    } else {
      base.freeFrame = at;
    }
    lastFree = at;
  }
  base.lastFree = lastFree;
  if (!(status = frameAt(sq->sqd, run.after, &reads, &frame))) return status;
  frame->prev = run.before;
  if (run.before != 0) {
    if (!(status = frameAt(sq->sqd, run.before, &reads, &frame))) return status;
    // A committed frame is never linked to a staged one before the commit:
    // that link waits for the commit, like every post's.
    frame->next = run.afterStaged ? 0 : run.after;
  } else {
    base.beginFrame = run.after;
  }
  trim->linkFrom = run.afterStaged ? run.before : committed.lastFrame;

  // The undo record: the header and every byte the trim will change.
  std::vector<uint8_t>& record = sq->undo;
  record.resize(kUndoFrameCountOffset);
  encodeBase(committed, record.data() + kUndoBaseOffset);
  appendU32(&record, uint32_t(reads.was.size()));
  for (const auto& [at, bytes] : reads.was) {
    appendU32(&record, at);
    record.insert(record.end(), bytes.begin(), bytes.end());
  }
  appendU32(&record, uint32_t(index.size()));
  record.insert(record.end(), index.begin(), index.end());
  uint32_t length = uint32_t(record.size() + kUndoTrailerSize);
  appendU32(&record, recordChecksum(record.data(), record.size()));
  appendU32(&record, length);
  record.insert(record.end(), kUndoMagic, kUndoMagic + sizeof kUndoMagic);

  trim->count = count;
  for (const auto& [at, changed] : reads.now) trim->frames.push_back({at, changed});
  trim->indexAt = uint64_t(run.skip) * kIndexRecordSize;
  trim->index.assign(index.begin() + size_t(run.skip + count) * kIndexRecordSize, index.end());
  trim->index.insert(trim->index.end(), sq->index.begin(), sq->index.end());
  base.numMsg -= count;
  base.highMsg = base.numMsg;
  return {};
}

Status squishApplyTrim(const SquishArea& sq, const SquishTrim& trim) {
  Status status;
  for (size_t i = 0; status && i < trim.frames.size(); i++) {
    uint8_t bytes[kFrameHeaderSize];
    encodeFrame(trim.frames[i].second, bytes);
    status = writeAt(sq.sqd, bytes, sizeof bytes, trim.frames[i].first);
  }
  if (status && !trim.index.empty()) status = writeAt(sq.sqi, trim.index.data(), trim.index.size(), trim.indexAt);
  return status;
}

SquishUndoSaved squishUndoSaved(const std::vector<uint8_t>& record) {
  SquishUndoSaved saved;
  if (record.size() < kUndoLeastSize) return saved;
  const uint8_t* r = record.data();
  size_t body = record.size() - kUndoTrailerSize;
  uint32_t frames = readU32(r + kUndoFrameCountOffset);
  size_t at = kUndoFramesOffset;
  for (uint32_t i = 0; i < frames && at + kUndoFrameEntrySize <= body; i++, at += kUndoFrameEntrySize)
    saved.frames.push_back({readU32(r + at + kUndoFrameAtOffset), r + at + kUndoFrameHeaderOffset});
  if (at + kUndoSqiLengthSize > body) return saved;
  uint32_t sqiLength = readU32(r + at);
  if (at + kUndoSqiLengthSize + sqiLength <= body) {
    saved.hasSqi = true;
    saved.sqi = r + at + kUndoSqiLengthSize;
    saved.sqiLength = sqiLength;
  }
  return saved;
}

namespace {

// Writes back the bytes a whole undo record saved: each frame header where
// it was, then the old .sqi. Stops at the first failed write unless
// bestEffort.
Status putBackSaved(const File& sqd, const File& sqi, const std::vector<uint8_t>& record, bool bestEffort) {
  SquishUndoSaved saved = squishUndoSaved(record);
  Status status;
  for (const auto& [at, header] : saved.frames) {
    Status wrote = writeAt(sqd, header, kFrameHeaderSize, at);
    if (status) status = wrote;
    if (!status && !bestEffort) return status;
  }
  if (saved.hasSqi) {
    Status wrote = writeAt(sqi, saved.sqi, saved.sqiLength, 0);
    if (status) status = wrote;
  }
  return status;
}

}  // namespace

// The undo record at the end of the .sqd of a trimming post that never
// committed (the header on disk is still the one it saved); left empty when
// there is none. A read that fails is a failure, not "none": taking it for
// none would leave the trim's changes in place under a lock.
Status findPendingUndo(const File& sqd, std::vector<uint8_t>* record) {
  record->clear();
  uint64_t fileBytes = 0;
  Status status = fileSize(sqd, &fileBytes);
  if (!status) return status;
  int64_t size = int64_t(fileBytes);
  if (size < int64_t(kBaseHeaderSize + kUndoTrailerSize)) return {};
  uint8_t header[kBaseHeaderSize];
  status = readAt(sqd, header, sizeof header, 0);
  if (!status) return status;
  uint32_t endFrame = readU32(header + kBaseEndFrameOffset);
  if (size < int64_t(endFrame) + int64_t(kBaseHeaderSize + kUndoTrailerSize)) return {};
  uint8_t trailer[kUndoTrailerSize];
  status = readAt(sqd, trailer, sizeof trailer, uint64_t(size) - kUndoTrailerSize);
  if (!status) return status;
  uint32_t length = readU32(trailer + kUndoLengthOffset);
  if (std::memcmp(trailer + kUndoMagicOffset, kUndoMagic, sizeof kUndoMagic) != 0 || length < kUndoLeastSize ||
      int64_t(length) > size - int64_t(endFrame))
    return {};
  std::vector<uint8_t> found(length);
  status = readAt(sqd, found.data(), length, uint64_t(size) - length);
  if (!status) return status;
  if (recordChecksum(found.data(), length - kUndoTrailerSize) != readU32(trailer + kUndoSumOffset)) return {};
  if (std::memcmp(found.data() + kUndoBaseOffset, header, kBaseHeaderSize) != 0) return {};  // committed
  *record = std::move(found);
  return {};
}

bool squishUndoPending(const File& sqd) {
  std::vector<uint8_t> record;
  // A read that fails here is met again under the lock, which reports it.
  return !findPendingUndo(sqd, &record).ok() || !record.empty();
}

Status squishUndoTrim(const File& sqd, const File& sqi) {
  std::vector<uint8_t> record;
  Status status = findPendingUndo(sqd, &record);
  if (!status || record.empty()) return status;
  status = putBackSaved(sqd, sqi, record, false);
  if (status) status = syncFile(sqd);
  if (status) status = syncFile(sqi);
  return status;
}

// The same undo, from memory, for a post that failed in this process. Best
// effort: the failure that led here is the one reported, and a record that
// reached the disk lets the next lock finish what this leaves undone.
void squishUndoTrimInMemory(SquishArea* sq, const std::vector<uint8_t>& record) {
  if (!record.empty()) (void)putBackSaved(sq->sqd, sq->sqi, record, true);
}
