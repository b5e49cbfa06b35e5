// Squish bases: listing and reading messages, and the structural check.
// Reading takes no lock: it follows the committed header, and an append
// changes nothing a committed header names except the last frame's next link.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

std::string upToNul(const uint8_t* data, size_t length) {
  const char* p = reinterpret_cast<const char*>(data);
  return std::string(p, strnlen(p, length));
}

}  // namespace

Status squishList(Area* area, std::vector<uint32_t>* numbers) {
  numbers->clear();
  SquishBase base;
  Status status = currentBase(*static_cast<const SquishArea*>(area->impl), &base);
  if (!status.ok()) return status;
  numbers->reserve(base.numMsg);
  for (uint32_t n = 1; n <= base.numMsg; n++) numbers->push_back(n);
  return {};
}

Status squishRead(Area* area, uint32_t number, StoredMessage* out) {
  const SquishArea& sq = *static_cast<const SquishArea*>(area->impl);
  SquishBase base;
  Status status = currentBase(sq, &base);
  if (!status.ok()) return status;
  if (number < 1 || number > base.numMsg)
    return failure(StatusCode::notFound, sq.sqd.path,
                   "no message " + decimal(number) + " (the base holds " + decimal(base.numMsg) + ")");
  SquishIndexRecord record;
  SquishFrame frame;
  status = readIndex(sq.sqi, number - 1, &record);
  if (status.ok() && record.offset >= kBaseHeaderSize) status = readFrame(sq.sqd, record.offset, &frame);
  if (!status.ok()) return status;
  if (record.offset < kBaseHeaderSize || !frameHoldsMessage(frame) ||
      uint64_t(record.offset) + kFrameHeaderSize + frame.msgLength > base.endFrame)
    return failure(StatusCode::corrupt, sq.sqd.path,
                   "message " + decimal(number) + ": index points at " + decimal(record.offset) +
                       ", which holds no message frame");
  std::vector<uint8_t> data(frame.msgLength);
  status = readAt(sq.sqd, data.data(), data.size(), uint64_t(record.offset) + kFrameHeaderSize);
  if (!status.ok()) return status;
  out->number = number;
  out->umsgid = record.umsgid;
  std::memcpy(&out->header, data.data(), kHeaderRecordSize);
  const uint8_t* ctrl = data.data() + kHeaderRecordSize;
  out->control = upToNul(ctrl, frame.ctrlLength);
  out->text = upToNul(ctrl + frame.ctrlLength, frame.msgLength - kHeaderRecordSize - frame.ctrlLength);
  return {};
}

// The check walks the base independently of the quick checks the writer
// makes: every frame of the file, both directions of the message chain, the
// free chain and every index record. Each section adds what it finds in
// plain words, with the byte offsets a sysop needs to find the spot.
namespace {

// What a frame's type marks it as, for a frame found where it does not belong.
std::string frameKind(uint16_t type) {
  switch (type) {
    case kFrameTypeNormal: return "a message";
    case kFrameTypeFree: return "free";
    case kFrameTypeUpdate: return "being changed";
    default: return "of unknown type " + decimal(type);
  }
}

// Where a chain step came from: the header (0) or the frame before.
std::string cameFrom(uint32_t prev) {
  return prev == 0 ? "it starts the chain" : "the chain came from " + byteAt(prev);
}

struct CheckState {
  const SquishArea& sq;
  const SquishBase& base;
  std::vector<std::string>& problems;
  std::map<uint32_t, SquishFrame> frames;  // every frame from 256 to the end of the frames
  std::vector<uint32_t> chain;             // the message chain, forwards
};

// The header's fields on their own and against the .sqd's size. A longer
// file holds an append that never committed.
void checkHeaderFields(CheckState& c, int64_t sqdSize) {
  const SquishBase& base = c.base;
  if (base.len != kBaseHeaderSize)
    c.problems.push_back("the base header gives its own size as " + decimal(base.len) + " bytes, not 256");
  if (base.szSqhdr != kFrameHeaderSize)
    c.problems.push_back("the base header gives the frame header size as " + decimal(base.szSqhdr) + " bytes, not 28");
  if (base.highMsg != base.numMsg)
    c.problems.push_back("the message count in the header (" + decimal(base.numMsg) +
                         ") differs from the highest message number (" + decimal(base.highMsg) + ")");
  if (base.uid == 0) c.problems.push_back("the next UMSGID in the header is 0");
  if (base.endFrame < kBaseHeaderSize)
    c.problems.push_back("the end of the frames (" + byteAt(base.endFrame) + ") lies inside the 256-byte base header");
  if (sqdSize < int64_t(base.endFrame))
    c.problems.push_back("the end of the frames (" + byteAt(base.endFrame) + ") lies beyond the end of the .sqd (" +
                         decimal(uint64_t(sqdSize)) + " bytes)");
}

// Frames tile the file from 256 to the end of the frames.
void walkFrames(CheckState& c) {
  const SquishBase& base = c.base;
  uint64_t offset = kBaseHeaderSize;
  while (offset < base.endFrame) {
    SquishFrame frame;
    if (offset + kFrameHeaderSize > base.endFrame || !readFrame(c.sq.sqd, uint32_t(offset), &frame).ok()) {
      c.problems.push_back("the frame at " + byteAt(offset) + " is cut off by the end of the frames (" +
                           byteAt(base.endFrame) + ")");
      return;
    }
    if (frame.id != kFrameSignature) {
      c.problems.push_back("no frame starts at " + byteAt(offset) + " (it reads " + hexWord(frame.id) +
                           ", not the frame signature)");
      return;
    }
    if (frame.msgLength > frame.frameLength)
      c.problems.push_back("the frame at " + byteAt(offset) + " holds a message of " + decimal(frame.msgLength) +
                           " bytes in a frame of " + decimal(frame.frameLength) + " bytes");
    c.frames[uint32_t(offset)] = frame;
    offset += kFrameHeaderSize + uint64_t(frame.frameLength);
  }
  if (c.problems.empty() && offset != base.endFrame)
    c.problems.push_back("the frames end at " + byteAt(offset) + ", the header says they end at " +
                         byteAt(base.endFrame));
}

// Forwards from the first message. Links a committed post has not stored
// yet are a note (squishNotes), not damage: the next lock completes them.
void walkMessageChain(CheckState& c) {
  const SquishBase& base = c.base;
  std::vector<std::pair<uint32_t, uint32_t>> pending;
  if (!squishPendingLinks(c.sq, base, &pending).ok()) pending.clear();
  std::map<uint32_t, uint32_t> pendingNext(pending.begin(), pending.end());
  uint32_t prev = 0;
  for (uint32_t cur = base.beginFrame; cur != 0;) {
    auto found = c.frames.find(cur);
    if (found == c.frames.end()) {
      c.problems.push_back("the message chain leads to " + byteAt(cur) + ", where no frame starts");
      break;
    }
    const SquishFrame& frame = found->second;
    if (frame.type != kFrameTypeNormal)
      c.problems.push_back("the frame at " + byteAt(cur) + " on the message chain is marked " + frameKind(frame.type) +
                           ", not as a message");
    if (frame.prev != prev)
      c.problems.push_back("the frame at " + byteAt(cur) + " links back to " + byteAt(frame.prev) + ", but " +
                           cameFrom(prev));
    if (frame.msgLength < uint32_t(kHeaderRecordSize) ||
        frame.ctrlLength > frame.msgLength - uint32_t(kHeaderRecordSize))
      c.problems.push_back("the frame at " + byteAt(cur) + " has " + decimal(frame.ctrlLength) +
                           " bytes of control lines, more than its message of " + decimal(frame.msgLength) +
                           " bytes leaves after the message header");
    c.chain.push_back(cur);
    if (c.chain.size() > base.numMsg) {
      c.problems.push_back("the message chain goes on past the " + decimal(base.numMsg) +
                           " messages the header counts");
      break;
    }
    prev = cur;
    // The last frame's link into space beyond the end of the frames is left
    // by an append that did not commit.
    if (cur == base.lastFrame && frame.next >= base.endFrame) break;
    cur = pendingNext.count(cur) ? pendingNext[cur] : frame.next;
  }
  if (c.chain.size() != base.numMsg)
    c.problems.push_back("the message chain holds " + decimal(c.chain.size()) + " messages, the header says " +
                         decimal(base.numMsg));
  uint32_t end = c.chain.empty() ? 0 : c.chain.back();
  if (end != base.lastFrame)
    c.problems.push_back("the message chain ends at " + byteAt(end) + ", the header says the last message is at " +
                         byteAt(base.lastFrame));
}

// Backwards from the last message, which must meet the same frames.
void walkChainBackwards(CheckState& c) {
  size_t size = c.chain.size();
  size_t steps = 0;
  for (uint32_t cur = c.base.lastFrame; cur != 0; steps++) {
    if (steps >= size || c.chain[size - 1 - steps] != cur) {
      c.problems.push_back("walking back from the last message reaches " + byteAt(cur) + " out of order");
      return;
    }
    cur = c.frames[cur].prev;
  }
  if (steps == size && size > 0 && c.frames[c.chain.front()].prev != 0)
    c.problems.push_back("the first message links back to " + byteAt(c.frames[c.chain.front()].prev));
}

// The free chain, and the free frames it skips. A skipped free frame is
// lost to every writer that reuses free frames, and a sign the chain was
// relinked wrongly. Without a free chain (a repair drops a broken one) free
// frames are plain unused space.
void walkFreeChain(CheckState& c) {
  const SquishBase& base = c.base;
  uint32_t prev = 0;
  size_t count = 0;
  for (uint32_t cur = base.freeFrame; cur != 0; count++) {
    auto found = c.frames.find(cur);
    if (found == c.frames.end() || found->second.type != kFrameTypeFree || found->second.prev != prev ||
        count > c.frames.size()) {
      c.problems.push_back("the free chain is broken at " + byteAt(cur));
      break;
    }
    prev = cur;
    cur = found->second.next;
  }
  if (prev != base.lastFree)
    c.problems.push_back("the free chain ends at " + byteAt(prev) + ", the header says the last free frame is at " +
                         byteAt(base.lastFree));
  if (base.freeFrame == 0) return;
  std::set<uint32_t> onChain;
  uint32_t cur = base.freeFrame;
  for (size_t steps = 0; cur != 0 && steps <= c.frames.size() && c.frames.count(cur); steps++) {
    onChain.insert(cur);
    cur = c.frames[cur].next;
  }
  for (const auto& [offset, frame] : c.frames)
    if (frame.type == kFrameTypeFree && !onChain.count(offset))
      c.problems.push_back("the free frame at " + byteAt(offset) + " was dropped from the free chain");
}

// One index record per message, each at its chain frame, UMSGIDs rising
// and below the next one the header gives.
void checkIndex(CheckState& c, int64_t sqiSize) {
  const SquishBase& base = c.base;
  uint64_t indexBytes = uint64_t(base.numMsg) * kIndexRecordSize;
  if (sqiSize < int64_t(indexBytes))
    c.problems.push_back("the index holds " + decimal(uint64_t(sqiSize)) + " bytes, the " + decimal(base.numMsg) +
                         " messages the header counts need " + decimal(indexBytes));
  uint32_t previousId = 0;
  for (uint32_t k = 0; k < base.numMsg && k < c.chain.size(); k++) {
    SquishIndexRecord record;
    if (!readIndex(c.sq.sqi, k, &record).ok()) break;
    std::string which = "index record " + decimal(k + 1);
    if (record.offset != c.chain[k])
      c.problems.push_back(which + " points at " + byteAt(record.offset) + ", the message chain has message " +
                           decimal(k + 1) + " at " + byteAt(c.chain[k]));
    if (record.umsgid == 0 || record.umsgid == kInvalidUmsgid)
      c.problems.push_back(which + " has UMSGID " + decimal(record.umsgid) + ", which no message can have");
    else if (record.umsgid <= previousId)
      c.problems.push_back(which + " has UMSGID " + decimal(record.umsgid) + ", not above the one before it (" +
                           decimal(previousId) + ")");
    if (record.umsgid >= base.uid)
      c.problems.push_back(which + " has UMSGID " + decimal(record.umsgid) +
                           ", not below the next UMSGID in the header (" + decimal(base.uid) + ")");
    previousId = record.umsgid;
    MessageHeader header;
    if (!readAt(c.sq.sqd, &header, kHeaderRecordSize, uint64_t(c.chain[k]) + kFrameHeaderSize).ok()) {
      c.problems.push_back(which + ": the message header it names cannot be read");
      continue;
    }
    uint32_t hash = squishIndexHash(header);
    if (record.hash != hash)
      c.problems.push_back(which + " has the to-name hash " + hexWord(record.hash) + ", the message's to-name gives " +
                           hexWord(hash));
    if ((readU32(header.attributes) & kAttrUmsgid) && readU32(header.umsgid) != record.umsgid)
      c.problems.push_back(which + " has UMSGID " + decimal(record.umsgid) + ", the message header at " +
                           byteAt(c.chain[k]) + " has " + decimal(readU32(header.umsgid)));
  }
}

}  // namespace

std::vector<std::string> squishCheck(Area* area) {
  const SquishArea& sq = *static_cast<const SquishArea*>(area->impl);
  if (sq.undoPending && !sq.locked) return {squishPendingRecovery(sq)};
  SquishBase base;
  Status read = currentBase(sq, &base);
  if (!read.ok()) return {"cannot read the base header: " + read.reason};
  std::vector<std::string> problems;
  CheckState c{sq, base, problems, {}, {}};
  checkHeaderFields(c, fileSizeOr(sq.sqd, 0));
  if (!problems.empty()) return problems;
  walkFrames(c);
  walkMessageChain(c);
  walkChainBackwards(c);
  walkFreeChain(c);
  checkIndex(c, fileSizeOr(sq.sqi, 0));
  return problems;
}

// What the check finds that is no damage: what a post that did not commit
// left behind (the next lock cuts it), links a committed post has not
// stored yet (the next lock completes them), and a recovery record that is
// not this base's (left alone).
std::vector<std::string> squishNotes(Area* area) {
  const SquishArea& sq = *static_cast<const SquishArea*>(area->impl);
  SquishBase base;
  if (!currentBase(sq, &base).ok()) return {};
  std::vector<std::string> notes;
  int64_t sqdSize = fileSizeOr(sq.sqd, 0), sqiSize = fileSizeOr(sq.sqi, 0);
  uint64_t indexEnd = uint64_t(base.numMsg) * kIndexRecordSize;
  SquishFrame last{};
  bool dangling = base.lastFrame != 0 && readFrame(sq.sqd, base.lastFrame, &last).ok() && last.next != 0;
  uint64_t tailBytes = sqdSize > int64_t(base.endFrame) ? uint64_t(sqdSize) - base.endFrame : 0;
  uint64_t tailRecords = sqiSize > int64_t(indexEnd) ? (uint64_t(sqiSize) - indexEnd) / kIndexRecordSize : 0;
  if (tailBytes > 0 || sqiSize > int64_t(indexEnd) || dangling)
    notes.push_back("an uncommitted post left " + decimal(tailBytes) + " bytes past the end of the frames, " +
                    decimal(tailRecords) + " index records past the messages the header counts" +
                    (dangling ? ", and a link from the last message to byte " + decimal(last.next) : "") +
                    "; the next post cuts them");
  std::string links = squishMissingLinks(sq, base);
  if (!links.empty()) notes.push_back(links);
  std::string pending = squishPendingRecovery(sq);
  if (pending.find("left alone") != std::string::npos) notes.push_back(pending);
  return notes;
}
