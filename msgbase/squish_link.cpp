// The message chain's link into a committed post, written after its commit,
// and completed by the next lock when a crash came between.
//
// A post stages its frames with prev_frame set and, among themselves,
// next_frame set too; the last one links nowhere. Nothing links to the first
// of them yet, so no reader walking the chain can reach them. The header
// write commits the post (index readers see it from there); then one link
// is written, from the frame before the post (the old last frame) to its
// first frame, and synced: a reader walking the chain sees the new messages
// from here, and none of them is ever taken back.
//
// A crash before that link is stored leaves the chain stopping short of the
// committed post. So that the next lock need not search the base for it, the
// post leaves a link record (squish_format.h) in the .sqd at the end_frame of
// the header that commits it: past every frame, where no reader looks. It
// names that header byte for byte, so it counts only under the header that
// committed it; a post that did not commit leaves its frames at the old
// end_frame, where no record starts. It is written and synced with the
// frames, before the commit, and cut once the link is synced. The lock
// completes the link only when the frame there still holds 0 or the first
// bytes of the link (a torn write), and the frame it links to names it as its
// predecessor; anything else is damage for the check to name, not ours to
// change.
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/recovery_record.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

Status writeNext(const File& sqd, uint32_t frame, uint32_t next) {
  uint8_t bytes[4];
  writeU32(bytes, next);
  return writeAt(sqd, bytes, sizeof bytes, uint64_t(frame) + kFrameNextOffset);
}

// 0, or the first bytes of `next` that a torn write of it left.
bool stillToWrite(uint32_t stored, uint32_t next) {
  return stored == 0 || stored == (next & 0xFFu) || stored == (next & 0xFFFFu) || stored == (next & 0xFFFFFFu);
}

}  // namespace

std::vector<uint8_t> squishLinkRecord(uint32_t from, uint32_t to, const SquishBase& base) {
  std::vector<uint8_t> body(kBaseHeaderSize);
  encodeBase(base, body.data() + kLinkHeaderOffset);
  appendU32(&body, from);
  appendU32(&body, to);
  return encodeRecoveryRecord(RecoveryType::squishLink, body);
}

Status squishLinkCommitted(const File& sqd, uint32_t from, uint32_t to) {
  if (from == 0) return {};
  Status status = writeNext(sqd, from, to);
  if (status.ok()) status = syncFile(sqd);
  return status;
}

Status findSquishLink(const SquishArea& sq, const SquishBase& base, SquishLink* link, std::string* problem) {
  *link = SquishLink{};
  problem->clear();
  uint64_t size = 0;
  Status status = fileSize(sq.sqd, &size);
  if (!status.ok() || base.numMsg == 0) return status;
  FoundRecord record;
  status = findRecoveryRecordAt(sq.sqd, base.endFrame, size, RecoveryType::squishLink, kLinkBodySize, &record);
  if (!status.ok() || !record.found) return status;
  const std::string where = "the link record at byte " + std::to_string(record.start);
  uint8_t header[kBaseHeaderSize];
  encodeBase(base, header);
  uint32_t from = 0, to = 0;
  if (record.body.size() != kLinkBodySize) {
    *problem = where + " has a body of " + std::to_string(record.body.size()) + " bytes";
    return {};
  }
  from = readU32(record.body.data() + kLinkFromOffset);
  to = readU32(record.body.data() + kLinkToOffset);
  if (std::memcmp(record.body.data() + kLinkHeaderOffset, header, kBaseHeaderSize) != 0) {
    *problem = where + " belongs to another state of the base header";
    return {};
  }
  if (!frameWithinBase(base, from) || !frameWithinBase(base, to) || from == to) {
    *problem = where + " names frames at bytes " + std::to_string(from) + " and " + std::to_string(to) +
               ", outside the frames";
    return {};
  }
  SquishFrame source, target;
  if (!(status = readFrame(sq.sqd, from, &source)).ok()) return status;
  if (!(status = readFrame(sq.sqd, to, &target)).ok()) return status;
  if (source.next == to) return {};  // stored already
  if (!stillToWrite(source.next, to) || !frameHoldsMessage(source) || !frameHoldsMessage(target) ||
      target.prev != from) {
    *problem = where + " names a link from byte " + std::to_string(from) + " to byte " + std::to_string(to) +
               " that the frames there do not agree with";
    return {};
  }
  link->found = true;
  link->from = from;
  link->to = to;
  return {};
}

Status squishCompleteLinks(const SquishArea& sq, const SquishBase& base, uint32_t* fixed) {
  *fixed = 0;
  SquishLink link;
  std::string problem;
  Status status = findSquishLink(sq, base, &link, &problem);
  if (!status.ok() || !link.found) return status;
  status = writeNext(sq.sqd, link.from, link.to);
  if (status.ok()) status = syncFile(sq.sqd);
  if (status.ok()) *fixed = 1;
  return status;
}

Status squishPendingLinks(const SquishArea& sq, const SquishBase& base,
                          std::vector<std::pair<uint32_t, uint32_t>>* out) {
  out->clear();
  if (base.numMsg < 2) return {};
  std::vector<uint8_t> index(size_t(base.numMsg) * kIndexRecordSize);
  Status status = readAt(sq.sqi, index.data(), index.size(), 0);
  if (!status.ok()) return status;
  auto offsetOf = [&](uint32_t k) { return readU32(index.data() + size_t(k) * kIndexRecordSize + kIndexOffsetOffset); };
  for (uint32_t k = 0; k + 1 < base.numMsg; k++) {
    uint32_t at = offsetOf(k), next = offsetOf(k + 1);
    if (!frameWithinBase(base, at) || !frameWithinBase(base, next)) continue;  // damage, for the check to name
    SquishFrame frame, following;
    status = readFrame(sq.sqd, at, &frame);
    if (!status.ok()) return status;
    if (frame.next == next || !stillToWrite(frame.next, next)) continue;
    status = readFrame(sq.sqd, next, &following);
    if (!status.ok()) return status;
    if (frame.id != kFrameSignature || frame.type != kFrameTypeNormal || following.id != kFrameSignature ||
        following.type != kFrameTypeNormal || following.prev != at)
      continue;
    out->push_back({at, next});
  }
  return {};
}

std::string squishMissingLinks(const SquishArea& sq, const SquishBase& base) {
  std::vector<std::pair<uint32_t, uint32_t>> missing;
  if (!squishPendingLinks(sq, base, &missing).ok() || missing.empty()) return "";
  // The one link a post's record names is completed by the next lock; any
  // other is older than the last post, and only a repair relinks it.
  SquishLink link;
  std::string problem;
  bool named = missing.size() == 1 && findSquishLink(sq, base, &link, &problem).ok() && link.found &&
               link.from == missing[0].first && link.to == missing[0].second;
  std::string where = "the message chain stops at byte " + std::to_string(missing.front().first) + ", " +
                      std::to_string(missing.size()) + " link(s) before the last message: ";
  if (named) return where + "a committed post whose link the next lock completes";
  return where + "links a committed post never stored; \"quillox-area repair\" relinks the chain";
}

Status squishSettleRecovery(SquishArea* sq) {
  Status status = squishUndoTrim(sq->sqd, sq->sqi);
  SquishBase base;
  if (status.ok()) status = readBase(sq->sqd, &base);
  uint32_t linked = 0;
  if (status.ok()) status = squishCompleteLinks(*sq, base, &linked);
  if (status.ok()) sq->undoPending = false;
  return status;
}

std::string squishPendingRecovery(const SquishArea& sq) {
  SquishUndo undo;
  if (!findSquishUndo(sq.sqd, &undo).ok()) return "";
  if (undo.applies()) return "an interrupted post will be taken back by the next post or repair";
  SquishBase base;
  SquishLink link;
  std::string problem;
  if (!readBase(sq.sqd, &base).ok() || !findSquishLink(sq, base, &link, &problem).ok()) return "";
  if (link.found) return "an interrupted post will be completed by the next post or repair";
  if (!problem.empty()) return problem + "; it is not this base's and is left alone";
  if (!undo.problem.empty()) return undo.problem + "; it is not this base's and is left alone";
  return "";
}
