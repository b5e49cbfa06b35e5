// Squish bases: listing and reading messages, and the structural check.
// Reading takes no lock: it follows the committed header, and an append
// changes nothing a committed header names except the last frame's next link.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

std::string upToNul(const uint8_t* data, size_t length) {
  const char* p = reinterpret_cast<const char*>(data);
  return std::string(p, strnlen(p, length));
}

}  // namespace

bool squishList(Area* area, std::vector<uint32_t>* numbers) {
  numbers->clear();
  SquishBase base;
  if (!readBase(area->squish->sqd, &base)) return false;
  numbers->reserve(base.numMsg);
  for (uint32_t n = 1; n <= base.numMsg; n++) numbers->push_back(n);
  return true;
}

bool squishRead(Area* area, uint32_t number, StoredMessage* out) {
  const SquishArea& sq = *area->squish;
  SquishBase base;
  if (!readBase(sq.sqd, &base) || number < 1 || number > base.numMsg) return false;
  SquishIndexRecord record;
  SquishFrame frame;
  if (!readIndex(sq.sqi, number - 1, &record) || record.offset < baseHeaderSize ||
      !readFrame(sq.sqd, record.offset, &frame) || !frameHoldsMessage(frame) ||
      uint64_t(record.offset) + frameHeaderSize + frame.msgLength > base.endFrame)
    return false;
  std::vector<uint8_t> data(frame.msgLength);
  if (!readAt(sq.sqd, data.data(), data.size(), uint64_t(record.offset) + frameHeaderSize)) return false;
  out->number = number;
  out->umsgid = record.umsgid;
  std::memcpy(&out->header, data.data(), headerRecordSize);
  const uint8_t* ctrl = data.data() + headerRecordSize;
  out->control = upToNul(ctrl, frame.ctrlLength);
  out->text = upToNul(ctrl + frame.ctrlLength, frame.msgLength - headerRecordSize - frame.ctrlLength);
  return true;
}

// Independent of the quick checks the writer makes: walks every frame of the
// file, both directions of the message chain, the free chain and every index
// record.
std::vector<std::string> squishCheck(Area* area) {
  const SquishArea& sq = *area->squish;
  std::vector<std::string> problems;
  SquishBase base;
  if (!readBase(sq.sqd, &base)) return {"cannot read the base header"};
  int64_t sqdSize = fileSize(sq.sqd);
  int64_t sqiSize = fileSize(sq.sqi);
  if (base.len != baseHeaderSize) problems.push_back("base header len " + num(base.len) + ", not 256");
  if (base.szSqhdr != frameHeaderSize) problems.push_back("sz_sqhdr " + num(base.szSqhdr) + ", not 28");
  if (base.highMsg != base.numMsg)
    problems.push_back("high_msg " + num(base.highMsg) + " differs from num_msg " + num(base.numMsg));
  if (base.uid == 0) problems.push_back("uid is 0");
  if (base.endFrame < baseHeaderSize) problems.push_back("end_frame " + num(base.endFrame) + " below 256");
  // A longer file holds an append that never committed.
  if (sqdSize < int64_t(base.endFrame))
    problems.push_back("end_frame " + num(base.endFrame) + " beyond the .sqd size " + num(uint64_t(sqdSize)));
  if (!problems.empty()) return problems;

  // Frames tile the file from 256 to end_frame.
  std::map<uint32_t, SquishFrame> frames;
  uint64_t at = baseHeaderSize;
  while (at < base.endFrame) {
    SquishFrame frame;
    if (at + frameHeaderSize > base.endFrame || !readFrame(sq.sqd, uint32_t(at), &frame)) {
      problems.push_back("frame at " + num(at) + " cut off by end_frame");
      break;
    }
    if (frame.id != frameSignature) {
      problems.push_back("frame at " + num(at) + " has id " + num(frame.id));
      break;
    }
    if (frame.msgLength > frame.frameLength)
      problems.push_back("frame at " + num(at) + ": msg_length " + num(frame.msgLength) +
                         " above frame_length " + num(frame.frameLength));
    frames[uint32_t(at)] = frame;
    at += frameHeaderSize + uint64_t(frame.frameLength);
  }
  if (problems.empty() && at != base.endFrame)
    problems.push_back("frames end at " + num(at) + ", end_frame is " + num(base.endFrame));

  // The message chain forwards from begin_frame.
  std::vector<uint32_t> chain;
  uint32_t prev = 0;
  for (uint32_t cur = base.beginFrame; cur != 0;) {
    auto found = frames.find(cur);
    if (found == frames.end()) {
      problems.push_back("message chain reaches " + num(cur) + ", which is no frame");
      break;
    }
    const SquishFrame& frame = found->second;
    if (frame.type != frameTypeNormal)
      problems.push_back("frame at " + num(cur) + " on the message chain has type " + num(frame.type));
    if (frame.prev != prev)
      problems.push_back("frame at " + num(cur) + " has prev_frame " + num(frame.prev) + ", expected " + num(prev));
    if (frame.msgLength < uint32_t(headerRecordSize) ||
        frame.ctrlLength > frame.msgLength - uint32_t(headerRecordSize))
      problems.push_back("frame at " + num(cur) + ": ctrl_length " + num(frame.ctrlLength) +
                         " does not fit msg_length " + num(frame.msgLength));
    chain.push_back(cur);
    if (chain.size() > base.numMsg) {
      problems.push_back("message chain longer than num_msg " + num(base.numMsg));
      break;
    }
    prev = cur;
    // The last frame's link into space beyond end_frame is left by an append
    // that did not commit.
    if (cur == base.lastFrame && frame.next >= base.endFrame) break;
    cur = frame.next;
  }
  if (chain.size() != base.numMsg)
    problems.push_back("message chain holds " + num(chain.size()) + " frames, num_msg is " + num(base.numMsg));
  if ((chain.empty() ? 0 : chain.back()) != base.lastFrame)
    problems.push_back("message chain ends at " + num(chain.empty() ? 0 : chain.back()) + ", last_frame is " +
                       num(base.lastFrame));

  // And backwards from last_frame, which must meet the same frames.
  size_t back = chain.size();
  uint32_t steps = 0;
  for (uint32_t cur = base.lastFrame; cur != 0; steps++) {
    if (steps >= chain.size() || chain[back - 1 - steps] != cur) {
      problems.push_back("walking back from last_frame reaches " + num(cur) + " out of order");
      break;
    }
    cur = frames[cur].prev;
  }
  if (steps == chain.size() && !chain.empty() && frames[chain.front()].prev != 0)
    problems.push_back("first frame has prev_frame " + num(frames[chain.front()].prev));

  // The free chain.
  uint32_t freePrev = 0;
  size_t freeCount = 0;
  for (uint32_t cur = base.freeFrame; cur != 0; freeCount++) {
    auto found = frames.find(cur);
    if (found == frames.end() || found->second.type != frameTypeFree || found->second.prev != freePrev ||
        freeCount > frames.size()) {
      problems.push_back("free chain broken at " + num(cur));
      break;
    }
    freePrev = cur;
    cur = found->second.next;
  }
  if (freePrev != base.lastFree) problems.push_back("free chain ends at " + num(freePrev) + ", last_free is " + num(base.lastFree));

  // Index records: one per message, each at its chain frame, UMSGIDs rising.
  uint64_t indexBytes = uint64_t(base.numMsg) * indexRecordSize;
  if (sqiSize < int64_t(indexBytes))
    problems.push_back(".sqi holds " + num(uint64_t(sqiSize)) + " bytes, num_msg needs " + num(indexBytes));
  uint32_t previousId = 0;
  for (uint32_t k = 0; k < base.numMsg && k < chain.size(); k++) {
    SquishIndexRecord record;
    if (!readIndex(sq.sqi, k, &record)) break;
    std::string which = "index record " + num(k + 1);
    if (record.offset != chain[k])
      problems.push_back(which + " points at " + num(record.offset) + ", chain frame is " + num(chain[k]));
    if (record.umsgid == 0 || record.umsgid == invalidUmsgid || record.umsgid <= previousId)
      problems.push_back(which + " has umsgid " + num(record.umsgid) + " after " + num(previousId));
    if (record.umsgid >= base.uid)
      problems.push_back(which + " has umsgid " + num(record.umsgid) + ", uid is " + num(base.uid));
    previousId = record.umsgid;
    MessageHeader header;
    if (!readAt(sq.sqd, &header, headerRecordSize, uint64_t(chain[k]) + frameHeaderSize)) {
      problems.push_back(which + ": cannot read its header record");
      continue;
    }
    if (record.hash != squishIndexHash(header))
      problems.push_back(which + " has hash " + num(record.hash) + ", the to-name gives " +
                         num(squishIndexHash(header)));
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&header);
    if ((readU32(raw + msgAttrOffset) & attrUmsgid) && readU32(raw + msgUmsgidOffset) != record.umsgid)
      problems.push_back(which + ": header record has umsgid " + num(readU32(raw + msgUmsgidOffset)));
  }
  return problems;
}
