// Keeping a Squish base within max_msg: the oldest messages after the first
// skip_msg are deleted in the same transaction as the post that would push
// the base past the limit. Their frames go onto the free chain (type free,
// doubly linked), the message chain is relinked around them and their index
// records are removed. Freed frames are not reused; new messages are always
// appended at end_frame.
//
// Deleting changes bytes the committed header still names (frame headers,
// the .sqi), so before any of them is touched an undo record (squish_format.h)
// is written beyond everything staged in the .sqd and synced. The header write stays the commit. Whoever next takes the lock finds the
// record at the end of the .sqd: if the header on disk is still the old one,
// the post did not commit and the record puts the old bytes back; either way
// the record lies beyond end_frame and is cut away as a leftover.
#include <cstring>
#include <map>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/recovery_record.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {


// Messages to delete so that at most max_msg remain: never one of the first
// skip_msg, never one of the post being written.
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

}  // namespace

Status squishTrim(SquishArea* sq, std::vector<uint8_t>* undo) {
  undo->clear();
  SquishBase& base = sq->pending;
  uint32_t count = deletions(base, uint32_t(sq->stagedCount));
  if (count == 0) return {};
  uint32_t skip = readU32(base.raw + kBaseSkipMsgOffset);

  std::vector<uint8_t> index(size_t(base.numMsg) * kIndexRecordSize);
  Status status = readAt(sq->sqi, index.data(), index.size(), 0);
  if (!status) return status;
  auto offsetOf = [&](uint32_t k) { return readU32(index.data() + size_t(k) * kIndexRecordSize); };

  // Every frame header that changes, read once and changed in memory; the
  // bytes as read go to the undo record.
  std::map<uint32_t, std::vector<uint8_t>> was;
  std::map<uint32_t, SquishFrame> now;
  auto frameAt = [&](uint32_t at, SquishFrame** frame) -> Status {
    if (!now.count(at)) {
      std::vector<uint8_t> bytes(kFrameHeaderSize);
      Status read = readAt(sq->sqd, bytes.data(), bytes.size(), at);
      if (!read) return read;
      decodeFrame(bytes.data(), &now[at]);
      was[at] = bytes;
    }
    *frame = &now[at];
    return {};
  };

  uint32_t before = skip > 0 ? offsetOf(skip - 1) : 0;
  uint32_t after = offsetOf(skip + count);
  uint32_t lastFree = base.lastFree;
  SquishFrame* frame = nullptr;
  for (uint32_t i = 0; i < count && status; i++) {
    uint32_t at = offsetOf(skip + i);
    status = frameAt(at, &frame);
    if (!status) break;
    frame->type = kFrameTypeFree;
    frame->prev = lastFree;
    frame->next = 0;
    if (lastFree != 0) {
      status = frameAt(lastFree, &frame);
      if (status) frame->next = at;
    } else {
      base.freeFrame = at;
    }
    lastFree = at;
  }
  base.lastFree = lastFree;
  if (status) status = frameAt(after, &frame);
  if (status) frame->prev = before;
  if (status && before != 0) status = frameAt(before, &frame);
  if (status && before != 0) frame->next = after;
  if (before == 0) base.beginFrame = after;
  if (!status) return status;

  // The undo record, written past the staged frames and synced first.
  std::vector<uint8_t>& record = *undo;
  record.resize(kUndoFrameCountOffset);
  encodeBase(sq->committed, record.data() + kUndoBaseOffset);
  appendU32(&record, uint32_t(was.size()));
  for (const auto& [at, bytes] : was) {
    appendU32(&record, at);
    record.insert(record.end(), bytes.begin(), bytes.end());
  }
  appendU32(&record, uint32_t(index.size()));
  record.insert(record.end(), index.begin(), index.end());
  uint32_t length = uint32_t(record.size() + kUndoTrailerSize);
  appendU32(&record, recordChecksum(record.data(), record.size()));
  appendU32(&record, length);
  record.insert(record.end(), kUndoMagic, kUndoMagic + sizeof kUndoMagic);
  status = writeAt(sq->sqd, record.data(), record.size(), base.endFrame);
  if (status) status = syncFile(sq->sqd);

  // The changes in place: frame headers, then the index without the deleted.
  for (const auto& [at, changed] : now) {
    if (!status) break;
    uint8_t bytes[kFrameHeaderSize];
    encodeFrame(changed, bytes);
    status = writeAt(sq->sqd, bytes, sizeof bytes, at);
  }
  std::vector<uint8_t> trimmed(index.begin(), index.begin() + size_t(skip) * kIndexRecordSize);
  trimmed.insert(trimmed.end(), index.begin() + size_t(skip + count) * kIndexRecordSize, index.end());
  if (status) status = writeAt(sq->sqi, trimmed.data(), trimmed.size(), 0);
  base.numMsg -= count;
  base.highMsg = base.numMsg;
  return status;
}

namespace {

// Writes back the bytes a whole undo record saved: each frame header where
// it was, then the old .sqi. A part that would run past the record's body
// is left out. Stops at the first failed write unless bestEffort.
Status putBackSaved(const File& sqd, const File& sqi, const std::vector<uint8_t>& record, bool bestEffort) {
  if (record.size() < kUndoLeastSize) return {};
  const uint8_t* r = record.data();
  size_t body = record.size() - kUndoTrailerSize;
  Status status;
  uint32_t frames = readU32(r + kUndoFrameCountOffset);
  size_t at = kUndoFramesOffset;
  for (uint32_t i = 0; i < frames && at + kUndoFrameEntrySize <= body; i++, at += kUndoFrameEntrySize) {
    Status wrote = writeAt(sqd, r + at + kUndoFrameHeaderOffset, kFrameHeaderSize, readU32(r + at + kUndoFrameAtOffset));
    if (status) status = wrote;
    if (!status && !bestEffort) return status;
  }
  if (at + kUndoSqiLengthSize > body) return status;
  uint32_t sqiLength = readU32(r + at);
  if (at + kUndoSqiLengthSize + sqiLength <= body) {
    Status wrote = writeAt(sqi, r + at + kUndoSqiLengthSize, sqiLength, 0);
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
