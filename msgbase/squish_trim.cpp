// Keeping a Squish base within max_msg: the oldest messages after the first
// skip_msg are deleted in the same transaction as the post that would push
// the base past the limit. Their frames go onto the free chain (type free,
// doubly linked), the message chain is relinked around them and their index
// records are removed. Freed frames are not reused; new messages are always
// appended at end_frame.
//
// Deleting changes bytes the committed header still names (frame headers,
// the .sqi), so before any of them is touched an undo record is written
// beyond everything staged in the .sqd and synced:
//   old 256-byte header | u32 count | count x (u32 offset, 28-byte frame
//   header) | u32 sqi length | sqi bytes | u32 sum | u32 record length | magic
// The header write stays the commit. Whoever next takes the lock finds the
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

constexpr uint8_t kUndoMagic[8] = {'Q', 'X', 'S', 'Q', 'U', 'N', 'D', 'O'};
constexpr uint32_t kUndoTrailerSize = 16;  // sum, record length, magic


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
  record.resize(kBaseHeaderSize);
  encodeBase(sq->committed, record.data());
  appendU32(&record, uint32_t(was.size()));
  for (const auto& [at, bytes] : was) {
    appendU32(&record, at);
    record.insert(record.end(), bytes.begin(), bytes.end());
  }
  appendU32(&record, uint32_t(index.size()));
  record.insert(record.end(), index.begin(), index.end());
  appendU32(&record, recordChecksum(record.data(), record.size()));
  appendU32(&record, uint32_t(record.size() + 12));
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
  uint32_t length = readU32(trailer + 4);
  if (std::memcmp(trailer + 8, kUndoMagic, sizeof kUndoMagic) != 0 || length < kBaseHeaderSize + 24 ||
      int64_t(length) > size - int64_t(endFrame))
    return {};
  std::vector<uint8_t> found(length);
  status = readAt(sqd, found.data(), length, uint64_t(size) - length);
  if (!status) return status;
  if (recordChecksum(found.data(), length - kUndoTrailerSize) != readU32(trailer)) return {};
  if (std::memcmp(found.data(), header, kBaseHeaderSize) != 0) return {};  // committed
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
  size_t body = record.size() - kUndoTrailerSize;
  size_t at = kBaseHeaderSize;
  uint32_t frames = readU32(record.data() + at);
  at += 4;
  for (uint32_t i = 0; i < frames && status && at + 4 + kFrameHeaderSize <= body; i++) {
    status = writeAt(sqd, record.data() + at + 4, kFrameHeaderSize, readU32(record.data() + at));
    at += 4 + kFrameHeaderSize;
  }
  if (status && at + 4 <= body) {
    uint32_t sqiLength = readU32(record.data() + at);
    if (at + 4 + sqiLength <= body) status = writeAt(sqi, record.data() + at + 4, sqiLength, 0);
  }
  if (status) status = syncFile(sqd);
  if (status) status = syncFile(sqi);
  return status;
}

// The same undo, from memory, for a post that failed in this process.
void squishUndoTrimInMemory(SquishArea* sq, const std::vector<uint8_t>& record) {
  if (record.empty()) return;
  size_t at = kBaseHeaderSize;
  uint32_t frames = readU32(record.data() + at);
  at += 4;
  for (uint32_t i = 0; i < frames; i++) {
    writeAt(sq->sqd, record.data() + at + 4, kFrameHeaderSize, readU32(record.data() + at));
    at += 4 + kFrameHeaderSize;
  }
  uint32_t sqiLength = readU32(record.data() + at);
  writeAt(sq->sqi, record.data() + at + 4, sqiLength, 0);
}
