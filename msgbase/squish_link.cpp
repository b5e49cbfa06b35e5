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
// post leaves a link intent in the .sqi, right after the index records its
// header names: from, to, and a checksum over both, the magic and the header's
// num_msg and uid, so that it counts only under the header that committed
// it. It is written and synced with the index records, before the commit,
// and cut once the link is synced. The lock completes the link only when
// the frame there still holds 0 or the first bytes of the link (a torn
// write), and the frame it links to names it as its predecessor; anything
// else is damage for the check to name, not ours to change.
#include <string>
#include <vector>

#include "msgbase/recovery_record.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

constexpr uint8_t kIntentMagic[8] = {'Q', 'X', 'S', 'Q', 'L', 'I', 'N', 'K'};

uint32_t intentSum(uint32_t from, uint32_t to, const SquishBase& base) {
  std::vector<uint8_t> bytes(kIntentMagic, kIntentMagic + sizeof kIntentMagic);
  for (uint32_t v : {from, to, base.numMsg, base.uid}) appendU32(&bytes, v);
  return recordChecksum(bytes.data(), bytes.size());
}

Status writeNext(const File& sqd, uint32_t frame, uint32_t next) {
  uint8_t bytes[4];
  writeU32(bytes, next);
  return writeAt(sqd, bytes, sizeof bytes, uint64_t(frame) + kFrameNextOffset);
}

// 0, or the first bytes of `next` that a torn write of it left.
bool stillToWrite(uint32_t stored, uint32_t next) {
  return stored == 0 || stored == (next & 0xFFu) || stored == (next & 0xFFFFu) || stored == (next & 0xFFFFFFu);
}

bool within(const SquishBase& base, uint32_t at) {
  return at >= kBaseHeaderSize && uint64_t(at) + kFrameHeaderSize <= base.endFrame;
}

}  // namespace

void squishLinkIntent(uint32_t from, uint32_t to, const SquishBase& base, uint8_t* out) {
  writeU32(out, from);
  writeU32(out + 4, to);
  writeU32(out + 8, intentSum(from, to, base));
}

Status squishLinkCommitted(const File& sqd, uint32_t from, uint32_t to) {
  if (from == 0) return {};
  Status status = writeNext(sqd, from, to);
  if (status) status = syncFile(sqd);
  return status;
}

Status squishCompleteLinks(const SquishArea& sq, const SquishBase& base, uint32_t* fixed) {
  *fixed = 0;
  uint64_t intentAt = uint64_t(base.numMsg) * kIndexRecordSize;
  if (base.numMsg == 0 || fileSizeOr(sq.sqi, -1) < int64_t(intentAt + kLinkIntentSize)) return {};
  uint8_t intent[kLinkIntentSize];
  Status status = readAt(sq.sqi, intent, sizeof intent, intentAt);
  if (!status) return status;
  uint32_t from = readU32(intent), to = readU32(intent + 4);
  if (readU32(intent + 8) != intentSum(from, to, base) || !within(base, from) || !within(base, to)) return {};
  SquishFrame source, target;
  if (!(status = readFrame(sq.sqd, from, &source))) return status;
  if (!(status = readFrame(sq.sqd, to, &target))) return status;
  if (source.next == to || !stillToWrite(source.next, to)) return {};
  if (source.id != kFrameSignature || source.type != kFrameTypeNormal || target.id != kFrameSignature ||
      target.type != kFrameTypeNormal || target.prev != from)
    return {};
  status = writeNext(sq.sqd, from, to);
  if (status) status = syncFile(sq.sqd);
  if (status) *fixed = 1;
  return status;
}

Status squishPendingLinks(const SquishArea& sq, const SquishBase& base,
                          std::vector<std::pair<uint32_t, uint32_t>>* out) {
  out->clear();
  if (base.numMsg < 2) return {};
  std::vector<uint8_t> index(size_t(base.numMsg) * kIndexRecordSize);
  Status status = readAt(sq.sqi, index.data(), index.size(), 0);
  if (!status) return status;
  auto offsetOf = [&](uint32_t k) { return readU32(index.data() + size_t(k) * kIndexRecordSize + kIndexOffsetOffset); };
  for (uint32_t k = 0; k + 1 < base.numMsg; k++) {
    uint32_t at = offsetOf(k), next = offsetOf(k + 1);
    if (!within(base, at) || !within(base, next)) continue;  // damage, for the check to name
    SquishFrame frame, following;
    status = readFrame(sq.sqd, at, &frame);
    if (!status) return status;
    if (frame.next == next || !stillToWrite(frame.next, next)) continue;
    status = readFrame(sq.sqd, next, &following);
    if (!status) return status;
    if (frame.id != kFrameSignature || frame.type != kFrameTypeNormal || following.id != kFrameSignature ||
        following.type != kFrameTypeNormal || following.prev != at)
      continue;
    out->push_back({at, next});
  }
  return {};
}

std::string squishMissingLinks(const SquishArea& sq, const SquishBase& base) {
  std::vector<std::pair<uint32_t, uint32_t>> missing;
  if (!squishPendingLinks(sq, base, &missing) || missing.empty()) return "";
  // The one link a post's intent names is completed by the next lock; any
  // other is older than the last post, and only a repair relinks it.
  uint8_t intent[kLinkIntentSize];
  uint64_t intentAt = uint64_t(base.numMsg) * kIndexRecordSize;
  bool named = missing.size() == 1 && fileSizeOr(sq.sqi, -1) >= int64_t(intentAt + kLinkIntentSize) &&
               readAt(sq.sqi, intent, sizeof intent, intentAt) && readU32(intent) == missing[0].first &&
               readU32(intent + 4) == missing[0].second &&
               readU32(intent + 8) == intentSum(missing[0].first, missing[0].second, base);
  std::string where = "the message chain stops at byte " + std::to_string(missing.front().first) + ", " +
                      std::to_string(missing.size()) + " link(s) before the last message: ";
  if (named) return where + "a committed post whose link the next lock completes";
  return where + "links a committed post never stored; \"quillox-area repair\" relinks the chain";
}

Status squishSettleRecovery(SquishArea* sq) {
  Status status = squishUndoTrim(sq->sqd, sq->sqi);
  SquishBase base;
  if (status) status = readBase(sq->sqd, &base);
  uint32_t linked = 0;
  if (status) status = squishCompleteLinks(*sq, base, &linked);
  return status;
}

std::string squishPendingRecovery(const SquishArea& sq) {
  if (squishUndoPending(sq.sqd)) return "an interrupted post will be taken back by the next post or repair";
  SquishBase base;
  if (!readBase(sq.sqd, &base)) return "";
  std::string links = squishMissingLinks(sq, base);
  if (links.find("next lock") != std::string::npos)
    return "an interrupted post will be completed by the next post or repair";
  return "";
}
