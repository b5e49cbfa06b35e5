// Squish bases: opening, creating, locking and appending messages.
//
// What is committed is what the base header says: num_msg index records,
// frames up to end_frame. An append writes everything else first and the
// header last, so a process killed at any moment, or a write that fails,
// leaves at most uncommitted leftovers behind the committed state:
//   - bytes of a new frame beyond end_frame,
//   - an index record beyond num_msg records,
//   - a next link in the last frame pointing at the old end_frame.
// Readers and the check ignore them; the next append under the lock cuts the
// files back to their committed length and overwrites the link.
//
// Control block and text are stored without a terminating NUL; ctrl_length
// and msg_length count exactly the bytes stored. Readers stop at a NUL or at
// the length, so bases written with stored NULs read back the same.
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

namespace {

// Opens read-write, or read-only when the files may not be written (reading
// still works; locking and appending then fail).
int openBaseFile(const std::string& path) {
  int fd = openFile(path, openWrite);
  if (fd < 0) fd = openFile(path, openRead);
  return fd;
}

void closeFiles(SquishArea* sq) {
  if (sq->sqd >= 0) closeFile(sq->sqd);
  if (sq->sqi >= 0) closeFile(sq->sqi);
  sq->sqd = sq->sqi = -1;
}

// The header with every quick check; empty when the base may be trusted.
std::string loadBase(const SquishArea& sq, SquishBase* base) {
  if (!readBase(sq.sqd, base)) return "cannot read the base header";
  std::string problem = baseProblem(*base, fileSize(sq.sqd), fileSize(sq.sqi));
  if (problem.empty()) problem = endsProblem(sq.sqd, sq.sqi, *base);
  return problem;
}

// Writes a fresh header into a .sqd that holds none yet (new, or its creation
// was cut short), under the lock so that two creators do not interleave.
bool initialiseIfEmpty(Area* area, SquishArea* sq) {
  if (lockFirstByte(sq->sqd, areaLockWaitSeconds) != LockResult::locked) return false;
  bool ok = true;
  int64_t sqdSize = fileSize(sq->sqd);
  int64_t sqiSize = fileSize(sq->sqi);
  if (sqdSize >= 0 && sqdSize < int64_t(baseHeaderSize) && sqiSize == 0) {
    SquishBase base;
    freshBase(&base);
    uint8_t bytes[baseHeaderSize];
    encodeBase(base, bytes);
    ok = writeAt(sq->sqd, bytes, sizeof bytes, 0) && syncFile(sq->sqd) && syncFile(sq->sqi) &&
         syncDirectory(parentDirectory(area->path));
  }
  unlockFirstByte(sq->sqd);
  return ok;
}

bool appendLocked(SquishArea* sq, const Message& message) {
  SquishBase base;
  if (!loadBase(*sq, &base).empty()) return false;
  if (base.uid == invalidUmsgid) return false;

  uint32_t ctrlLength = uint32_t(message.control.size());
  uint64_t dataLength = uint64_t(headerRecordSize) + message.control.size() + message.text.size();
  uint32_t at = base.endFrame;
  if (uint64_t(at) + frameHeaderSize + dataLength > 0xFFFFFFFFu) return false;  // offsets are u32

  SquishFrame frame{};
  frame.id = frameSignature;
  frame.prev = base.lastFrame;
  frame.frameLength = uint32_t(dataLength);
  frame.msgLength = uint32_t(dataLength);
  frame.ctrlLength = ctrlLength;
  frame.type = frameTypeNormal;

  MessageHeader header = message.header;
  writeU32(header.attributes, readU32(header.attributes) | attrUmsgid);
  writeU32(reinterpret_cast<uint8_t*>(&header) + msgUmsgidOffset, base.uid);

  std::vector<uint8_t> bytes(frameHeaderSize + dataLength);
  encodeFrame(frame, bytes.data());
  std::memcpy(bytes.data() + frameHeaderSize, &header, headerRecordSize);
  std::memcpy(bytes.data() + frameHeaderSize + headerRecordSize, message.control.data(), ctrlLength);
  std::memcpy(bytes.data() + frameHeaderSize + headerRecordSize + ctrlLength, message.text.data(),
              message.text.size());

  uint8_t record[indexRecordSize];
  encodeIndex({at, base.uid, squishIndexHash(header)}, record);
  uint64_t recordAt = uint64_t(base.numMsg) * indexRecordSize;

  // Leftovers of an append that did not commit go first, so that the files
  // end exactly where this message ends.
  if (fileSize(sq->sqd) != int64_t(base.endFrame) && !truncateFile(sq->sqd, base.endFrame)) return false;
  if (fileSize(sq->sqi) != int64_t(recordAt) && !truncateFile(sq->sqi, recordAt)) return false;
  sq->dirty = true;

  if (!writeAt(sq->sqd, bytes.data(), bytes.size(), at)) return false;
  if (base.lastFrame != 0) {
    // The whole frame header is rewritten in one write with only next_frame
    // changed; next_frame leads it, so a write cut short changes nothing else.
    SquishFrame last;
    if (!readFrame(sq->sqd, base.lastFrame, &last)) return false;
    last.next = at;
    uint8_t lastBytes[frameHeaderSize];
    encodeFrame(last, lastBytes);
    if (!writeAt(sq->sqd, lastBytes, sizeof lastBytes, base.lastFrame)) return false;
  }
  if (!writeAt(sq->sqi, record, sizeof record, recordAt)) return false;
  // Frame, link and index record must be stable before the header names them.
  if (!syncFile(sq->sqd) || !syncFile(sq->sqi)) return false;

  base.numMsg++;
  base.highMsg = base.numMsg;
  base.uid++;
  if (base.beginFrame == 0) base.beginFrame = at;
  base.lastFrame = at;
  base.endFrame = uint32_t(at + frameHeaderSize + dataLength);
  uint8_t headerBytes[baseHeaderSize];
  encodeBase(base, headerBytes);
  // The commit: one write of the 256-byte header. Every field it changes lies
  // in its first 124 bytes. Synced by the next append or by squishClose.
  return writeAt(sq->sqd, headerBytes, sizeof headerBytes, 0);
}

}  // namespace

bool squishOpen(Area* area, int mode) {
  std::string sqdPath = area->path + squishDataExtension;
  std::string sqiPath = area->path + squishIndexExtension;
  SquishArea* sq = new SquishArea;
  bool ok;
  if (mode == areaCreate) {
    // Missing files are created with the base name as given and lower-case
    // extensions; files that exist are found in any case. A .sqd that holds
    // a header keeps it, and a lost index is not replaced by an empty one.
    sq->sqd = openFile(sqdPath, openWrite | openCreate);
    bool headerless = sq->sqd >= 0 && fileSize(sq->sqd) < int64_t(baseHeaderSize);
    sq->sqi = sq->sqd < 0 ? -1 : openFile(sqiPath, headerless ? openWrite | openCreate : openWrite);
    ok = sq->sqi >= 0 && (!headerless || initialiseIfEmpty(area, sq));
  } else {
    sq->sqd = openBaseFile(sqdPath);
    sq->sqi = sq->sqd >= 0 ? openBaseFile(sqiPath) : -1;
    ok = sq->sqi >= 0;
  }
  SquishBase base;
  if (ok && !loadBase(*sq, &base).empty()) {
    // Seen without the lock, a base may be in the middle of another program's
    // change; look once more while holding the lock before refusing it.
    ok = lockFirstByte(sq->sqd, areaLockWaitSeconds) == LockResult::locked;
    if (ok) {
      ok = loadBase(*sq, &base).empty();
      unlockFirstByte(sq->sqd);
    }
  }
  if (!ok) {
    closeFiles(sq);
    delete sq;
    return false;
  }
  area->squish = sq;
  return true;
}

AreaLock squishLock(Area* area, int waitSeconds) {
  SquishArea* sq = area->squish;
  if (sq->locked) return AreaLock::locked;
  LockResult result = lockFirstByte(sq->sqd, waitSeconds);
  if (result == LockResult::busy) return AreaLock::busy;
  if (result != LockResult::locked) return AreaLock::failed;
  // Another program may have changed the base while we waited.
  SquishBase base;
  if (!loadBase(*sq, &base).empty()) {
    unlockFirstByte(sq->sqd);
    return AreaLock::failed;
  }
  sq->locked = true;
  return AreaLock::locked;
}

bool squishAppend(Area* area, const Message& message) {
  SquishArea* sq = area->squish;
  // A caller that forgot lockArea still gets a safe append.
  bool ownLock = !sq->locked;
  if (ownLock && squishLock(area, areaLockWaitSeconds) != AreaLock::locked) return false;
  bool ok = appendLocked(sq, message);
  if (ownLock) {
    unlockFirstByte(sq->sqd);
    sq->locked = false;
  }
  return ok;
}

bool squishClose(Area* area) {
  SquishArea* sq = area->squish;
  if (!sq) return true;
  bool ok = true;
  if (sq->dirty) {
    ok = syncFile(sq->sqd);
    ok = syncFile(sq->sqi) && ok;
  }
  if (sq->locked) unlockFirstByte(sq->sqd);
  closeFiles(sq);
  delete sq;
  area->squish = nullptr;
  return ok;
}
