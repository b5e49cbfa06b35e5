// The message chain's next_frame links of a committed post, written after
// its commit, and completed by the next lock when a crash came between.
//
// A post stages its frames with next_frame 0 and prev_frame set, and does
// not touch the old last frame. The header write commits the post (index
// readers see it from there); then the links are written in chain order:
// the frame before the post to the first new frame, each new frame to the
// next. A reader walking the chain before that stops at the old last frame,
// and sees the new messages as the links arrive; none of them is ever taken
// back. A crash (or a power failure that keeps some of the unsynced link
// writes and loses others, or tears one) leaves some links missing; the next
// lock finds them walking the index, where a frame does not link to the
// next record's frame although that frame names it as its predecessor, and
// its link is 0 or the first bytes of the right one. Any other mismatch is
// damage, left for the check before the append to refuse.
#include <string>
#include <vector>

#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

Status writeNext(const File& sqd, uint32_t frame, uint32_t next) {
  uint8_t bytes[4];
  writeU32(bytes, next);
  return writeAt(sqd, bytes, sizeof bytes, uint64_t(frame) + kFrameNextOffset);
}

}  // namespace

Status squishPendingLinks(const SquishArea& sq, const SquishBase& base, std::vector<std::pair<uint32_t, uint32_t>>* out) {
  out->clear();
  if (base.numMsg < 2) return {};
  std::vector<uint8_t> index(size_t(base.numMsg) * kIndexRecordSize);
  Status status = readAt(sq.sqi, index.data(), index.size(), 0);
  if (!status) return status;
  auto offsetOf = [&](uint32_t k) { return readU32(index.data() + size_t(k) * kIndexRecordSize + kIndexOffsetOffset); };
  auto within = [&](uint32_t at) { return at >= kBaseHeaderSize && uint64_t(at) + kFrameHeaderSize <= base.endFrame; };
  for (uint32_t k = 0; k + 1 < base.numMsg; k++) {
    uint32_t at = offsetOf(k), next = offsetOf(k + 1);
    if (!within(at) || !within(next)) continue;  // damage, for the check to name
    SquishFrame frame, following;
    status = readFrame(sq.sqd, at, &frame);
    if (!status) return status;
    if (frame.next == next) continue;
    // Still to write: 0, or the first bytes of the link a torn write left.
    // Anything else is damage for the check to name, not ours to change.
    bool torn = frame.next == (next & 0xFFu) || frame.next == (next & 0xFFFFu) || frame.next == (next & 0xFFFFFFu);
    if (frame.next != 0 && !torn) continue;
    status = readFrame(sq.sqd, next, &following);
    if (!status) return status;
    if (frame.id != kFrameSignature || frame.type != kFrameTypeNormal || following.id != kFrameSignature ||
        following.type != kFrameTypeNormal || following.prev != at)
      continue;
    out->push_back({at, next});
  }
  return {};
}

Status squishLinkCommitted(const File& sqd, const std::vector<uint32_t>& frames) {
  Status status;
  if (frames.empty()) return status;
  SquishFrame first;
  status = readFrame(sqd, frames[0], &first);
  if (status && first.prev != 0) status = writeNext(sqd, first.prev, frames[0]);
  for (size_t i = 1; status && i < frames.size(); i++) status = writeNext(sqd, frames[i - 1], frames[i]);
  if (status) status = syncFile(sqd);
  return status;
}

Status squishCompleteLinks(const SquishArea& sq, const SquishBase& base, uint32_t* fixed) {
  *fixed = 0;
  std::vector<std::pair<uint32_t, uint32_t>> missing;
  Status status = squishPendingLinks(sq, base, &missing);
  for (size_t i = 0; status && i < missing.size(); i++) {
    status = writeNext(sq.sqd, missing[i].first, missing[i].second);
    if (status) ++*fixed;
  }
  if (status && *fixed > 0) status = syncFile(sq.sqd);
  return status;
}

std::string squishMissingLinks(const SquishArea& sq, const SquishBase& base) {
  std::vector<std::pair<uint32_t, uint32_t>> missing;
  if (!squishPendingLinks(sq, base, &missing) || missing.empty()) return "";
  return "the message chain stops at frame " + std::to_string(missing.front().first) + ", " +
         std::to_string(missing.size()) + " link(s) before last_frame: a committed post whose links the next lock completes";
}
