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

std::string num(uint64_t v) { return std::to_string(v); }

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
                   "no message " + num(number) + " (the base holds " + num(base.numMsg) + ")");
  SquishIndexRecord record;
  SquishFrame frame;
  status = readIndex(sq.sqi, number - 1, &record);
  if (status.ok() && record.offset >= kBaseHeaderSize) status = readFrame(sq.sqd, record.offset, &frame);
  if (!status.ok()) return status;
  if (record.offset < kBaseHeaderSize || !frameHoldsMessage(frame) ||
      uint64_t(record.offset) + kFrameHeaderSize + frame.msgLength > base.endFrame)
    return failure(StatusCode::corrupt, sq.sqd.path,
                   "message " + num(number) + ": index points at " + num(record.offset) +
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

// Independent of the quick checks the writer makes: walks every frame of the
// file, both directions of the message chain, the free chain and every index
// record.
std::vector<std::string> squishCheck(Area* area) {
  const SquishArea& sq = *static_cast<const SquishArea*>(area->impl);
  std::vector<std::string> problems;
  SquishBase base;
  Status read = currentBase(sq, &base);
  if (!read.ok()) return {"cannot read the base header: " + read.reason};
  int64_t sqdSize = fileSizeOr(sq.sqd, 0);
  int64_t sqiSize = fileSizeOr(sq.sqi, 0);
  if (base.len != kBaseHeaderSize) problems.push_back("base header len " + num(base.len) + ", not 256");
  if (base.szSqhdr != kFrameHeaderSize) problems.push_back("sz_sqhdr " + num(base.szSqhdr) + ", not 28");
  if (base.highMsg != base.numMsg)
    problems.push_back("high_msg " + num(base.highMsg) + " differs from num_msg " + num(base.numMsg));
  if (base.uid == 0) problems.push_back("uid is 0");
  if (base.endFrame < kBaseHeaderSize) problems.push_back("end_frame " + num(base.endFrame) + " below 256");
  // A longer file holds an append that never committed.
  if (sqdSize < int64_t(base.endFrame))
    problems.push_back("end_frame " + num(base.endFrame) + " beyond the .sqd size " + num(uint64_t(sqdSize)));
  if (!problems.empty()) return problems;

  // Frames tile the file from 256 to end_frame.
  std::map<uint32_t, SquishFrame> frames;
  uint64_t at = kBaseHeaderSize;
  while (at < base.endFrame) {
    SquishFrame frame;
    if (at + kFrameHeaderSize > base.endFrame || !readFrame(sq.sqd, uint32_t(at), &frame).ok()) {
      problems.push_back("frame at " + num(at) + " cut off by end_frame");
      break;
    }
    if (frame.id != kFrameSignature) {
      problems.push_back("frame at " + num(at) + " has id " + num(frame.id));
      break;
    }
    if (frame.msgLength > frame.frameLength)
      problems.push_back("frame at " + num(at) + ": msg_length " + num(frame.msgLength) +
                         " above frame_length " + num(frame.frameLength));
    frames[uint32_t(at)] = frame;
    at += kFrameHeaderSize + uint64_t(frame.frameLength);
  }
  if (problems.empty() && at != base.endFrame)
    problems.push_back("frames end at " + num(at) + ", end_frame is " + num(base.endFrame));

  // The message chain forwards from begin_frame. Links a committed post has
  // not stored yet are a note (squishNotes), not damage: the next lock
  // completes them.
  std::vector<std::pair<uint32_t, uint32_t>> pending;
  if (!squishPendingLinks(sq, base, &pending)) pending.clear();
  std::map<uint32_t, uint32_t> pendingNext(pending.begin(), pending.end());
  std::vector<uint32_t> chain;
  uint32_t prev = 0;
  for (uint32_t cur = base.beginFrame; cur != 0;) {
    auto found = frames.find(cur);
    if (found == frames.end()) {
      problems.push_back("message chain reaches " + num(cur) + ", which is no frame");
      break;
    }
    const SquishFrame& frame = found->second;
    if (frame.type != kFrameTypeNormal)
      problems.push_back("frame at " + num(cur) + " on the message chain has type " + num(frame.type));
    if (frame.prev != prev)
      problems.push_back("frame at " + num(cur) + " has prev_frame " + num(frame.prev) + ", expected " + num(prev));
    if (frame.msgLength < uint32_t(kHeaderRecordSize) ||
        frame.ctrlLength > frame.msgLength - uint32_t(kHeaderRecordSize))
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
    cur = pendingNext.count(cur) ? pendingNext[cur] : frame.next;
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
    if (found == frames.end() || found->second.type != kFrameTypeFree || found->second.prev != freePrev ||
        freeCount > frames.size()) {
      problems.push_back("free chain broken at " + num(cur));
      break;
    }
    freePrev = cur;
    cur = found->second.next;
  }
  if (freePrev != base.lastFree) problems.push_back("free chain ends at " + num(freePrev) + ", last_free is " + num(base.lastFree));
  // A free frame the chain skips is lost to every writer that reuses free
  // frames, and a sign the chain was relinked wrongly. Without a free chain
  // (a repair drops a broken one) free frames are plain unused space.
  if (base.freeFrame != 0) {
    std::set<uint32_t> onChain;
    uint32_t cur = base.freeFrame;
    for (size_t steps = 0; cur != 0 && steps <= frames.size() && frames.count(cur); steps++) {
      onChain.insert(cur);
      cur = frames[cur].next;
    }
    for (const auto& [at, frame] : frames)
      if (frame.type == kFrameTypeFree && !onChain.count(at))
        problems.push_back("free frame at " + num(at) + " was dropped from the free chain");
  }

  // Index records: one per message, each at its chain frame, UMSGIDs rising.
  uint64_t indexBytes = uint64_t(base.numMsg) * kIndexRecordSize;
  if (sqiSize < int64_t(indexBytes))
    problems.push_back(".sqi holds " + num(uint64_t(sqiSize)) + " bytes, num_msg needs " + num(indexBytes));
  uint32_t previousId = 0;
  for (uint32_t k = 0; k < base.numMsg && k < chain.size(); k++) {
    SquishIndexRecord record;
    if (!readIndex(sq.sqi, k, &record).ok()) break;
    std::string which = "index record " + num(k + 1);
    if (record.offset != chain[k])
      problems.push_back(which + " points at " + num(record.offset) + ", chain frame is " + num(chain[k]));
    if (record.umsgid == 0 || record.umsgid == kInvalidUmsgid || record.umsgid <= previousId)
      problems.push_back(which + " has umsgid " + num(record.umsgid) + " after " + num(previousId));
    if (record.umsgid >= base.uid)
      problems.push_back(which + " has umsgid " + num(record.umsgid) + ", uid is " + num(base.uid));
    previousId = record.umsgid;
    MessageHeader header;
    if (!readAt(sq.sqd, &header, kHeaderRecordSize, uint64_t(chain[k]) + kFrameHeaderSize).ok()) {
      problems.push_back(which + ": cannot read its header record");
      continue;
    }
    if (record.hash != squishIndexHash(header))
      problems.push_back(which + " has hash " + num(record.hash) + ", the to-name gives " +
                         num(squishIndexHash(header)));
    if ((readU32(header.attributes) & kAttrUmsgid) && readU32(header.umsgid) != record.umsgid)
      problems.push_back(which + ": header record has umsgid " + num(readU32(header.umsgid)));
  }
  return problems;
}

// What the check finds that is no damage: what a post that did not commit
// left behind (the next lock cuts it), and links a committed post has not
// stored yet (the next lock completes them).
std::vector<std::string> squishNotes(Area* area) {
  const SquishArea& sq = *static_cast<const SquishArea*>(area->impl);
  SquishBase base;
  if (!currentBase(sq, &base).ok()) return {};
  std::vector<std::string> notes;
  int64_t sqdSize = fileSizeOr(sq.sqd, 0), sqiSize = fileSizeOr(sq.sqi, 0);
  uint64_t indexEnd = uint64_t(base.numMsg) * kIndexRecordSize;
  SquishFrame last{};
  bool dangling = base.lastFrame != 0 && readFrame(sq.sqd, base.lastFrame, &last).ok() && last.next != 0;
  if (sqdSize > int64_t(base.endFrame) || sqiSize > int64_t(indexEnd) || dangling)
    notes.push_back("an uncommitted post left " + num(uint64_t(sqdSize > int64_t(base.endFrame) ? sqdSize - base.endFrame : 0)) +
                    " bytes past end_frame, " +
                    num(uint64_t(sqiSize > int64_t(indexEnd) ? sqiSize - int64_t(indexEnd) : 0) / kIndexRecordSize) +
                    " index records past num_msg" + (dangling ? ", and a link from the last frame to " + num(last.next) : "") +
                    "; the next post cuts them");
  std::string links = squishMissingLinks(sq, base);
  if (!links.empty()) notes.push_back(links);
  return notes;
}
