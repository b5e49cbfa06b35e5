// Decoding and encoding of Squish records, the index hash and the quick
// sanity checks of a base header.
#include "msgbase/squish_records.h"

#include <cstring>

#include "platform/platform.h"

void decodeBase(const uint8_t* bytes, SquishBase* base) {
  std::memcpy(base->raw, bytes, baseHeaderSize);
  base->len = readU16(bytes + baseLenOffset);
  base->numMsg = readU32(bytes + baseNumMsgOffset);
  base->highMsg = readU32(bytes + baseHighMsgOffset);
  base->uid = readU32(bytes + baseUidOffset);
  base->beginFrame = readU32(bytes + baseBeginFrameOffset);
  base->lastFrame = readU32(bytes + baseLastFrameOffset);
  base->freeFrame = readU32(bytes + baseFreeFrameOffset);
  base->lastFree = readU32(bytes + baseLastFreeOffset);
  base->endFrame = readU32(bytes + baseEndFrameOffset);
  base->szSqhdr = readU16(bytes + baseSzSqhdrOffset);
}

void encodeBase(const SquishBase& base, uint8_t* bytes) {
  std::memcpy(bytes, base.raw, baseHeaderSize);
  writeU16(bytes + baseLenOffset, base.len);
  writeU32(bytes + baseNumMsgOffset, base.numMsg);
  writeU32(bytes + baseHighMsgOffset, base.highMsg);
  writeU32(bytes + baseUidOffset, base.uid);
  writeU32(bytes + baseBeginFrameOffset, base.beginFrame);
  writeU32(bytes + baseLastFrameOffset, base.lastFrame);
  writeU32(bytes + baseFreeFrameOffset, base.freeFrame);
  writeU32(bytes + baseLastFreeOffset, base.lastFree);
  writeU32(bytes + baseEndFrameOffset, base.endFrame);
  writeU16(bytes + baseSzSqhdrOffset, base.szSqhdr);
}

void freshBase(SquishBase* base) {
  uint8_t bytes[baseHeaderSize] = {};
  writeU16(bytes + baseLenOffset, uint16_t(baseHeaderSize));
  writeU32(bytes + baseUidOffset, freshUid);
  writeU32(bytes + baseEndFrameOffset, baseHeaderSize);
  writeU16(bytes + baseSzSqhdrOffset, uint16_t(frameHeaderSize));
  decodeBase(bytes, base);
}

void decodeFrame(const uint8_t* bytes, SquishFrame* frame) {
  frame->id = readU32(bytes + frameIdOffset);
  frame->next = readU32(bytes + frameNextOffset);
  frame->prev = readU32(bytes + framePrevOffset);
  frame->frameLength = readU32(bytes + frameLengthOffset);
  frame->msgLength = readU32(bytes + frameMsgLengthOffset);
  frame->ctrlLength = readU32(bytes + frameCtrlLengthOffset);
  frame->type = readU16(bytes + frameTypeOffset);
}

void encodeFrame(const SquishFrame& frame, uint8_t* bytes) {
  std::memset(bytes, 0, frameHeaderSize);
  writeU32(bytes + frameIdOffset, frame.id);
  writeU32(bytes + frameNextOffset, frame.next);
  writeU32(bytes + framePrevOffset, frame.prev);
  writeU32(bytes + frameLengthOffset, frame.frameLength);
  writeU32(bytes + frameMsgLengthOffset, frame.msgLength);
  writeU32(bytes + frameCtrlLengthOffset, frame.ctrlLength);
  writeU16(bytes + frameTypeOffset, frame.type);
}

void decodeIndex(const uint8_t* bytes, SquishIndexRecord* record) {
  record->offset = readU32(bytes + indexOffsetOffset);
  record->umsgid = readU32(bytes + indexUmsgidOffset);
  record->hash = readU32(bytes + indexHashOffset);
}

void encodeIndex(const SquishIndexRecord& record, uint8_t* bytes) {
  writeU32(bytes + indexOffsetOffset, record.offset);
  writeU32(bytes + indexUmsgidOffset, record.umsgid);
  writeU32(bytes + indexHashOffset, record.hash);
}

uint32_t squishNameHash(const char* name, size_t maxLength) {
  uint32_t h = 0;
  for (size_t i = 0; i < maxLength && name[i] != '\0'; i++) {
    uint32_t c = uint8_t(name[i]);
    if (c >= 'A' && c <= 'Z') c += 0x20;
    h = (h << 4) + c;
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h |= g | (g >> 24);
  }
  return h & indexHashMask;
}

uint32_t squishIndexHash(const MessageHeader& header) {
  uint32_t hash = squishNameHash(header.toName, sizeof header.toName);
  if (readU32(header.attributes) & attrRead) hash |= indexHashReadBit;
  return hash;
}

bool readBase(int sqd, SquishBase* base) {
  uint8_t bytes[baseHeaderSize];
  if (!readAt(sqd, bytes, sizeof bytes, 0)) return false;
  decodeBase(bytes, base);
  return true;
}

bool readFrame(int sqd, uint32_t offset, SquishFrame* frame) {
  uint8_t bytes[frameHeaderSize];
  if (!readAt(sqd, bytes, sizeof bytes, offset)) return false;
  decodeFrame(bytes, frame);
  return true;
}

bool readIndex(int sqi, uint32_t position, SquishIndexRecord* record) {
  uint8_t bytes[indexRecordSize];
  if (!readAt(sqi, bytes, sizeof bytes, uint64_t(position) * indexRecordSize)) return false;
  decodeIndex(bytes, record);
  return true;
}

static std::string num(uint32_t v) { return std::to_string(v); }

std::string baseProblem(const SquishBase& base, int64_t sqdSize, int64_t sqiSize) {
  if (base.len != baseHeaderSize) return "base header len " + num(base.len) + ", not 256";
  if (base.szSqhdr != frameHeaderSize) return "sz_sqhdr " + num(base.szSqhdr) + ", not 28";
  if (base.highMsg != base.numMsg)
    return "high_msg " + num(base.highMsg) + " differs from num_msg " + num(base.numMsg);
  if (base.endFrame < baseHeaderSize) return "end_frame " + num(base.endFrame) + " inside the base header";
  if (sqdSize < 0 || uint64_t(sqdSize) < base.endFrame)
    return "end_frame " + num(base.endFrame) + " beyond the end of the .sqd (" +
           std::to_string(sqdSize) + " bytes)";
  if (base.uid == 0) return "uid 0";
  bool empty = base.numMsg == 0;
  if (empty != (base.beginFrame == 0) || empty != (base.lastFrame == 0))
    return "num_msg " + num(base.numMsg) + " disagrees with begin_frame " + num(base.beginFrame) +
           " and last_frame " + num(base.lastFrame);
  if (!empty) {
    for (uint32_t at : {base.beginFrame, base.lastFrame})
      if (at < baseHeaderSize || uint64_t(at) + frameHeaderSize > base.endFrame)
        return "message frame offset " + num(at) + " outside 256..end_frame";
  }
  if ((base.freeFrame == 0) != (base.lastFree == 0))
    return "free_frame " + num(base.freeFrame) + " and last_free " + num(base.lastFree) + " disagree";
  for (uint32_t at : {base.freeFrame, base.lastFree})
    if (at != 0 && (at < baseHeaderSize || uint64_t(at) + frameHeaderSize > base.endFrame))
      return "free frame offset " + num(at) + " outside 256..end_frame";
  if (sqiSize < 0 || uint64_t(sqiSize) < uint64_t(base.numMsg) * indexRecordSize)
    return ".sqi holds " + std::to_string(sqiSize) + " bytes, num_msg " + num(base.numMsg) +
           " needs " + std::to_string(uint64_t(base.numMsg) * indexRecordSize);
  return "";
}

bool frameHoldsMessage(const SquishFrame& frame) {
  return frame.id == frameSignature && frame.type == frameTypeNormal &&
         frame.msgLength <= frame.frameLength && frame.msgLength >= uint32_t(headerRecordSize) &&
         frame.ctrlLength <= frame.msgLength - uint32_t(headerRecordSize);
}

std::string endsProblem(int sqd, int sqi, const SquishBase& base) {
  if (base.numMsg == 0) return "";
  SquishIndexRecord first, last;
  if (!readIndex(sqi, 0, &first) || !readIndex(sqi, base.numMsg - 1, &last))
    return "cannot read the .sqi";
  if (first.offset != base.beginFrame)
    return "first index record points at " + num(first.offset) + ", begin_frame is " + num(base.beginFrame);
  if (last.offset != base.lastFrame)
    return "last index record points at " + num(last.offset) + ", last_frame is " + num(base.lastFrame);
  if (last.umsgid >= base.uid || last.umsgid == 0)
    return "last umsgid " + num(last.umsgid) + " not below uid " + num(base.uid);
  SquishFrame head, tail;
  if (!readFrame(sqd, base.beginFrame, &head) || !readFrame(sqd, base.lastFrame, &tail))
    return "cannot read the first or last frame";
  if (!frameHoldsMessage(head) || head.prev != 0)
    return "frame at begin_frame " + num(base.beginFrame) + " is not a first message frame";
  if (!frameHoldsMessage(tail) || uint64_t(base.lastFrame) + frameHeaderSize + tail.frameLength > base.endFrame)
    return "frame at last_frame " + num(base.lastFrame) + " is not a message frame within end_frame";
  // A next link at or beyond end_frame is the trace of an append that did not
  // commit; the next append overwrites it.
  if (tail.next != 0 && tail.next < base.endFrame)
    return "last frame " + num(base.lastFrame) + " links on to " + num(tail.next);
  uint8_t record[headerRecordSize];
  if (!readAt(sqd, record, sizeof record, uint64_t(base.lastFrame) + frameHeaderSize))
    return "cannot read the last header record";
  if ((readU32(record + msgAttrOffset) & attrUmsgid) && readU32(record + msgUmsgidOffset) != last.umsgid)
    return "last header record has umsgid " + num(readU32(record + msgUmsgidOffset)) + ", index has " +
           num(last.umsgid);
  return "";
}
