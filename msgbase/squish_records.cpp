// Decoding and encoding of Squish records, the index hash and the quick
// sanity checks of a base header.
#include "msgbase/squish_records.h"

#include <cstring>

#include "platform/platform.h"

using namespace squish;

// Keeps the whole header in raw beside the decoded fields, so that encodeBase can give back the
// bytes no field covers. Changing a field afterwards leaves raw as it was; the two meet again only
// on encoding.
void decodeBase(const uint8_t* bytes, SquishBase* base) {
  std::memcpy(base->raw, bytes, kBaseHeaderSize);
  base->len = readU16(bytes + kBaseLenOffset);
  base->numMsg = readU32(bytes + kBaseNumMsgOffset);
  base->highMsg = readU32(bytes + kBaseHighMsgOffset);
  base->uid = readU32(bytes + kBaseUidOffset);
  base->beginFrame = readU32(bytes + kBaseBeginFrameOffset);
  base->lastFrame = readU32(bytes + kBaseLastFrameOffset);
  base->freeFrame = readU32(bytes + kBaseFreeFrameOffset);
  base->lastFree = readU32(bytes + kBaseLastFreeOffset);
  base->endFrame = readU32(bytes + kBaseEndFrameOffset);
  base->szSqhdr = readU16(bytes + kBaseSzSqhdrOffset);
}

// The fields are laid over raw, so a changed field wins and every other byte goes out as it was
// read. The link record depends on this: findSquishLink compares the encoded header with the
// stored one byte for byte.
void encodeBase(const SquishBase& base, uint8_t* bytes) {
  std::memcpy(bytes, base.raw, kBaseHeaderSize);
  writeU16(bytes + kBaseLenOffset, base.len);
  writeU32(bytes + kBaseNumMsgOffset, base.numMsg);
  writeU32(bytes + kBaseHighMsgOffset, base.highMsg);
  writeU32(bytes + kBaseUidOffset, base.uid);
  writeU32(bytes + kBaseBeginFrameOffset, base.beginFrame);
  writeU32(bytes + kBaseLastFrameOffset, base.lastFrame);
  writeU32(bytes + kBaseFreeFrameOffset, base.freeFrame);
  writeU32(bytes + kBaseLastFreeOffset, base.lastFree);
  writeU32(bytes + kBaseEndFrameOffset, base.endFrame);
  writeU16(bytes + kBaseSzSqhdrOffset, base.szSqhdr);
}

// Builds the bytes and decodes them, so raw and the fields agree from the start. Zero counts and
// zero frame offsets mean an empty base, whose frames end right where the header does, at byte
// 256.
void freshBase(SquishBase* base) {
  uint8_t bytes[kBaseHeaderSize] = {};
  writeU16(bytes + kBaseLenOffset, uint16_t(kBaseHeaderSize));
  writeU32(bytes + kBaseUidOffset, kFreshUid);
  writeU32(bytes + kBaseEndFrameOffset, kBaseHeaderSize);
  writeU16(bytes + kBaseSzSqhdrOffset, uint16_t(kFrameHeaderSize));
  decodeBase(bytes, base);
}

void decodeFrame(const uint8_t* bytes, SquishFrame* frame) {
  frame->id = readU32(bytes + kFrameIdOffset);
  frame->next = readU32(bytes + kFrameNextOffset);
  frame->prev = readU32(bytes + kFramePrevOffset);
  frame->frameLength = readU32(bytes + kFrameLengthOffset);
  frame->msgLength = readU32(bytes + kFrameMsgLengthOffset);
  frame->ctrlLength = readU32(bytes + kFrameCtrlLengthOffset);
  frame->type = readU16(bytes + kFrameTypeOffset);
}

// Unlike encodeBase this keeps nothing of an older header: bytes outside the seven fields are
// written as 0.
void encodeFrame(const SquishFrame& frame, uint8_t* bytes) {
  std::memset(bytes, 0, kFrameHeaderSize);
  writeU32(bytes + kFrameIdOffset, frame.id);
  writeU32(bytes + kFrameNextOffset, frame.next);
  writeU32(bytes + kFramePrevOffset, frame.prev);
  writeU32(bytes + kFrameLengthOffset, frame.frameLength);
  writeU32(bytes + kFrameMsgLengthOffset, frame.msgLength);
  writeU32(bytes + kFrameCtrlLengthOffset, frame.ctrlLength);
  writeU16(bytes + kFrameTypeOffset, frame.type);
}

void squish::decodeIndex(const uint8_t* bytes, SquishIndexRecord* record) {
  record->offset = readU32(bytes + kIndexOffsetOffset);
  record->umsgid = readU32(bytes + kIndexUmsgidOffset);
  record->hash = readU32(bytes + kIndexHashOffset);
}

void squish::encodeIndex(const SquishIndexRecord& record, uint8_t* bytes) {
  writeU32(bytes + kIndexOffsetOffset, record.offset);
  writeU32(bytes + kIndexUmsgidOffset, record.umsgid);
  writeU32(bytes + kIndexHashOffset, record.hash);
}

// Only ASCII capitals are folded, and the name may fill its field without a NUL. "AL" and "al"
// both go 0x61, then 0x610 + 0x6C = 0x67C.
uint32_t squishNameHash(const char* name, size_t maxLength) {
  uint32_t h = 0;
  for (size_t i = 0; i < maxLength && name[i] != '\0'; i++) {
    // Without the cast, a byte above 127 would be negative where char is signed, and would give
    // another hash there.
    uint32_t c = uint8_t(name[i]);
    if (c >= 'A' && c <= 'Z') c += 0x20;
    h = (h << 4) + c;
    uint32_t g = h & 0xF0000000u;
    // The next shift pushes the top four bits out of the word, so they are first copied down to
    // bits 4 to 7: 0x10000061 becomes 0x10000071.
    if (g != 0) h |= g | (g >> 24);
  }
  return h & kIndexHashMask;
}

// The read flag shares the word with the name hash. checkIndex recomputes this from the stored
// message header, so a change to the to-name or the read attribute must reach the index record as
// well.
uint32_t squishIndexHash(const MessageHeader& header) {
  uint32_t hash = squishNameHash(header.toName, sizeof header.toName);
  if (readU32(header.attributes) & kAttrRead) hash |= kIndexHashReadBit;
  return hash;
}

Status readBase(const File& sqd, SquishBase* base) {
  uint8_t bytes[kBaseHeaderSize];
  Status status = readAt(sqd, bytes, sizeof bytes, 0);
  if (status.ok()) decodeBase(bytes, base);
  return status;
}

// Appends where the call before ended: with framesAt 1000, 300 staged bytes go to 1000 through
// 1299 and framesAt becomes 1300. It works on a const area because reading, through currentBase,
// may have to flush too.
Status writeStagedFrames(const SquishArea& sq) {
  if (sq.frames.empty()) return {};
  Status status = writeAt(sq.sqd, sq.frames.data(), sq.frames.size(), sq.framesAt);
  sq.framesAt += uint32_t(sq.frames.size());
  sq.frames.clear();
  return status;
}

// With messages staged, the caller gets the pending header, and what it names is written out first
// so that plain file reads find it. The header itself is not written here, so the .sqd still shows
// other readers the committed state.
Status currentBase(const SquishArea& sq, SquishBase* base) {
  if (sq.stagedCount > 0) {
    *base = sq.pending;
    // Frames go before the index records that point at them. The staged index starts right after
    // the committed records (position 10 after 10 messages) and is not cleared, so a repeated call
    // writes the same records to the same place.
    Status status = writeStagedFrames(sq);
    if (status.ok())
      status =
          writeAt(sq.sqi, sq.index.data(), sq.index.size(), uint64_t(sq.committed.numMsg) * squish::kIndexRecordSize);
    return status;
  }
  // Until the lock puts back a trim that never committed, its frames and
  // index are neither the old base nor the new one.
  if (sq.undoPending && !sq.locked)
    return failure(StatusCode::corrupt, sq.sqd.path, squishPendingRecovery(sq) + "; until then it cannot be read");
  return readBase(sq.sqd, base);
}

// Success says only that the bytes were read. Whether a frame starts there is for the caller to
// test, by the signature or frameHoldsMessage.
Status readFrame(const File& sqd, uint32_t offset, SquishFrame* frame) {
  uint8_t bytes[kFrameHeaderSize];
  Status status = readAt(sqd, bytes, sizeof bytes, offset);
  if (status.ok()) decodeFrame(bytes, frame);
  return status;
}

// Positions count from 0 and message numbers from 1, so message n is at position n - 1.
Status readIndex(const File& sqi, uint32_t position, SquishIndexRecord* record) {
  uint8_t bytes[kIndexRecordSize];
  Status status = readAt(sqi, bytes, sizeof bytes, uint64_t(position) * kIndexRecordSize);
  if (status.ok()) decodeIndex(bytes, record);
  return status;
}

// Returns the first contradiction found, or "" for none, from the header and the two file sizes
// alone. The order matters: endFrame is tested before frameWithinBase measures other offsets
// against it.
std::string baseProblem(const SquishBase& base, int64_t sqdSize, int64_t sqiSize) {
  if (base.len != kBaseHeaderSize)
    return "the base header gives its own size as " + decimal(base.len) + " bytes, not 256";
  if (base.szSqhdr != kFrameHeaderSize)
    return "the base header gives the frame header size as " + decimal(base.szSqhdr) + " bytes, not 28";
  if (base.highMsg != base.numMsg)
    return "the message count in the header (" + decimal(base.numMsg) + ") differs from the highest message number (" +
           decimal(base.highMsg) + ")";
  if (base.endFrame < kBaseHeaderSize)
    return "the end of the frames (" + byteAt(base.endFrame) + ") lies inside the 256-byte base header";
  // A negative size must be caught before the cast, which would make it huge and let it pass. A
  // longer file is accepted, since an uncommitted append may lie past endFrame.
  if (sqdSize < 0 || uint64_t(sqdSize) < base.endFrame)
    return "the end of the frames (" + byteAt(base.endFrame) + ") lies beyond the end of the .sqd (" +
           std::to_string(sqdSize) + " bytes)";
  if (base.uid == 0) return "the next UMSGID in the header is 0";
  // Offset 0 stands for no frame, so the count and both offsets must be zero together or nonzero
  // together.
  bool empty = base.numMsg == 0;
  if (empty != (base.beginFrame == 0) || empty != (base.lastFrame == 0))
    return "the header counts " + decimal(base.numMsg) + " messages but puts the first at " + byteAt(base.beginFrame) +
           " and the last at " + byteAt(base.lastFrame);
  if (!empty) {
    for (uint32_t frame : {base.beginFrame, base.lastFrame})
      if (!frameWithinBase(base, frame))
        return "the header puts a message at " + byteAt(frame) + ", outside the frames (" + byteAt(kBaseHeaderSize) +
               " to " + byteAt(base.endFrame) + ")";
  }
  if ((base.freeFrame == 0) != (base.lastFree == 0))
    return "the header puts the first free frame at " + byteAt(base.freeFrame) + " but the last at " +
           byteAt(base.lastFree);
  for (uint32_t frame : {base.freeFrame, base.lastFree})
    if (frame != 0 && !frameWithinBase(base, frame))
      return "the header puts a free frame at " + byteAt(frame) + ", outside the frames (" + byteAt(kBaseHeaderSize) +
             " to " + byteAt(base.endFrame) + ")";
  if (sqiSize < 0 || uint64_t(sqiSize) < uint64_t(base.numMsg) * kIndexRecordSize)
    return "the index holds " + std::to_string(sqiSize) + " bytes, the " + decimal(base.numMsg) +
           " messages the header counts need " + decimal(uint64_t(base.numMsg) * kIndexRecordSize);
  return "";
}

// Covers the frame's header, not its body: a frame at 256 needs endFrame to be at least 284. The
// sum is made in 64 bits because 0xFFFFFFF0 + 28 would wrap to 12 and pass.
bool frameWithinBase(const SquishBase& base, uint32_t at) {
  return at >= kBaseHeaderSize && uint64_t(at) + kFrameHeaderSize <= base.endFrame;
}

// The minimum for msgLength must be tested before the subtraction, which would otherwise wrap
// below zero. squishRead relies on these bounds when it splits the data into header, control lines
// and text.
bool frameHoldsMessage(const SquishFrame& frame) {
  return frame.id == kFrameSignature && frame.type == kFrameTypeNormal && frame.msgLength <= frame.frameLength &&
         frame.msgLength >= uint32_t(kHeaderRecordSize) &&
         frame.ctrlLength <= frame.msgLength - uint32_t(kHeaderRecordSize);
}

// Reads only the two ends, so the cost does not grow with the base, and damage in between goes
// unseen here; squishCheck walks everything. With one message, both ends are the same record and
// frame.
std::string endsProblem(const File& sqd, const File& sqi, const SquishBase& base) {
  if (base.numMsg == 0) return "";
  SquishIndexRecord first, last;
  if (!readIndex(sqi, 0, &first).ok() || !readIndex(sqi, base.numMsg - 1, &last).ok())
    return "the index cannot be read";
  if (first.offset != base.beginFrame)
    return "the index puts the first message at " + byteAt(first.offset) + ", the header at " + byteAt(base.beginFrame);
  if (last.offset != base.lastFrame)
    return "the index puts the last message at " + byteAt(last.offset) + ", the header at " + byteAt(base.lastFrame);
  // The header's uid must lie above every UMSGID in use, and as they rise along the index the last
  // one is enough to compare.
  if (last.umsgid >= base.uid || last.umsgid == 0)
    return "the last message's UMSGID " + decimal(last.umsgid) + " is not below the next UMSGID in the header (" +
           decimal(base.uid) + ")";
  SquishFrame head, tail;
  if (!readFrame(sqd, base.beginFrame, &head).ok() || !readFrame(sqd, base.lastFrame, &tail).ok())
    return "the frame of the first or the last message cannot be read";
  if (!frameHoldsMessage(head) || head.prev != 0)
    return "the frame at " + byteAt(base.beginFrame) +
           ", where the header puts the first message, holds no first message";
  // Measured by frameLength, the room the frame takes, not by its message: a frame at 1000 with
  // 500 bytes of room needs endFrame to be at least 1528.
  if (!frameHoldsMessage(tail) || uint64_t(base.lastFrame) + kFrameHeaderSize + tail.frameLength > base.endFrame)
    return "the frame at " + byteAt(base.lastFrame) + ", where the header puts the last message, holds no message " +
           "within the end of the frames (" + byteAt(base.endFrame) + ")";
  // A next link at or beyond end_frame is the trace of an append that did not
  // commit; the next append overwrites it.
  if (tail.next != 0 && tail.next < base.endFrame)
    return "the last message (at " + byteAt(base.lastFrame) + ") links on to " + byteAt(tail.next);
  MessageHeader record;
  if (!readAt(sqd, &record, sizeof record, uint64_t(base.lastFrame) + kFrameHeaderSize).ok())
    return "the message header of the last message cannot be read";
  // The header's own UMSGID counts only when its attribute bit is set; without the bit the field
  // is not compared.
  if ((readU32(record.attributes) & kAttrUmsgid) && readU32(record.umsgid) != last.umsgid)
    return "the last message's header has UMSGID " + decimal(readU32(record.umsgid)) + ", its index record " +
           decimal(last.umsgid);
  return "";
}
