// The check a Squish base must pass before the first append of a run, made
// under the lock. An append trusts the message chain to end at last_frame
// (it links the new frame there), the index to list that chain (it adds the
// next record), and the free chain to hold free frames only (a writer that
// reuses free frames would overwrite a message listed there). A base that
// breaks any of these is refused: appending would bury the new message in
// the damage or make it worse.
//
// Cost: one read of the whole index and one 28-byte read per message frame
// and per free frame; see bench/squish_verify.cpp.
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

Status damaged(const SquishArea& sq, const std::string& problem) {
  return failure(StatusCode::corrupt, sq.sqd.path, problem + "; the base is damaged, nothing was written");
}

// A frame header wholly inside 256..end_frame, with its data inside too.
bool frameWithin(const SquishBase& base, uint32_t at, const SquishFrame& frame) {
  return uint64_t(at) + kFrameHeaderSize + frame.frameLength <= base.endFrame;
}
bool offsetWithin(const SquishBase& base, uint32_t at) {
  return at >= kBaseHeaderSize && uint64_t(at) + kFrameHeaderSize <= base.endFrame;
}

// Forwards from begin_frame, one index record per step. Consistent prev
// links rule out a loop: a frame met twice would need two prev values.
Status verifyMessageChain(const SquishArea& sq, const SquishBase& base) {
  std::vector<uint8_t> index(size_t(base.numMsg) * kIndexRecordSize);
  if (!index.empty()) {
    Status status = readAt(sq.sqi, index.data(), index.size(), 0);
    if (!status) return status;
  }
  uint32_t at = base.beginFrame, prev = 0, previousId = 0;
  for (uint32_t k = 0; k < base.numMsg; k++) {
    SquishIndexRecord record;
    decodeIndex(index.data() + size_t(k) * kIndexRecordSize, &record);
    std::string which = "message " + num(k + 1);
    if (at == 0 || !offsetWithin(base, at))
      return damaged(sq, "the message chain ends after " + num(k) + " of the " + num(base.numMsg) +
                             " messages the header counts (next link " + num(at) + ")");
    if (record.offset != at)
      return damaged(sq, which + ": the index points at byte " + num(record.offset) + ", the message chain at byte " +
                             num(at));
    if (record.umsgid == 0 || record.umsgid <= previousId || record.umsgid >= base.uid)
      return damaged(sq, which + ": the index gives UMSGID " + num(record.umsgid) + ", out of order");
    SquishFrame frame;
    Status status = readFrame(sq.sqd, at, &frame);
    if (!status) return status;
    if (!frameHoldsMessage(frame) || !frameWithin(base, at, frame))
      return damaged(sq, which + ": the frame at byte " + num(at) + " holds no message");
    if (frame.prev != prev)
      return damaged(sq, which + ": the frame at byte " + num(at) + " links back to byte " + num(frame.prev) +
                             ", the message chain came from byte " + num(prev));
    previousId = record.umsgid;
    prev = at;
    at = frame.next;
  }
  if (prev != base.lastFrame)
    return damaged(sq, "the message chain ends at byte " + num(prev) + ", the header says the last message is at byte " +
                           num(base.lastFrame));
  return {};
}

// From free_frame to last_free; at most one step per frame the file can hold.
Status verifyFreeChain(const SquishArea& sq, const SquishBase& base) {
  uint64_t limit = (uint64_t(base.endFrame) - kBaseHeaderSize) / kFrameHeaderSize;
  uint32_t at = base.freeFrame, prev = 0;
  for (uint64_t steps = 0; at != 0; steps++) {
    if (steps >= limit || !offsetWithin(base, at))
      return damaged(sq, "the free chain runs off at byte " + num(at));
    SquishFrame frame;
    Status status = readFrame(sq.sqd, at, &frame);
    if (!status) return status;
    if (frame.id != kFrameSignature || frame.type != kFrameTypeFree || !frameWithin(base, at, frame))
      return damaged(sq, "the free chain holds the frame at " + num(at) + ", which is not free (type " +
                             num(frame.type) + ")");
    if (frame.prev != prev)
      return damaged(sq, "the free frame at byte " + num(at) + " links back to byte " + num(frame.prev) +
                             ", the free chain came from byte " + num(prev));
    prev = at;
    at = frame.next;
  }
  if (prev != base.lastFree)
    return damaged(sq, "the free chain ends at byte " + num(prev) + ", the header says the last free frame is at byte " +
                           num(base.lastFree));
  return {};
}

}  // namespace

Status verifySquishBase(const SquishArea& sq, const SquishBase& base) {
  // Both files or neither: a read-only index would fail only after the frame
  // and the link were written.
  for (const File* file : {&sq.sqd, &sq.sqi})
    if (!isWritable(*file))
      return failure(StatusCode::invalid, file->path, "cannot be opened for writing; nothing was written");
  Status status = verifyMessageChain(sq, base);
  if (status) status = verifyFreeChain(sq, base);
  return status;
}
