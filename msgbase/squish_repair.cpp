// Repairing a Squish base under the lock a post takes. The messages are what
// the message chain or the index still reaches: every frame either of them
// names that holds a message is kept. The order is the chain's when it is
// whole, else the index's when that is whole, else the order in the file
// (an appending writer puts messages there in order). From that list the
// index is rebuilt, the chain relinked and the header set; a free chain that
// is broken is dropped, so its frames stay unused instead of being handed to
// a writer that reuses free frames.
//
// The order of the changes keeps a repair cut short by a crash repairable:
// the index first (its records name the same frames as before), then the
// frame links, then the header, then the tail past end_frame is cut. A run
// after a crash finds the chain or the index whole again and ends the job.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "msgbase/area_files.h"
#include "msgbase/repair.h"
#include "msgbase/squish_records.h"
#include "msgbase/squish_view.h"

using namespace squish;

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

struct Sources {
  SquishBase base;
  uint64_t sqdSize = 0;
  uint64_t bound = 0;  // frames must end within this: end_frame when sane, else the file size
  std::vector<uint32_t> chain;
  bool chainWhole = false;
  std::vector<uint32_t> index;              // valid frames the committed index records name, in order
  std::vector<uint32_t> badIndexPositions;  // 1-based positions whose frame holds no message
  std::vector<SquishIndexRecord> records;
  bool indexWhole = false;
  std::map<uint32_t, SquishFrame> frames;  // every frame found holding a message
};

// A frame that holds a message, within the bound. A frame left marked as
// being changed counts when its lengths hold a message: its bytes are there.
bool messageFrame(const ViewFile& sqd, const Sources& s, uint32_t at, SquishFrame* frame) {
  if (at < kBaseHeaderSize || uint64_t(at) + kFrameHeaderSize > s.bound) return false;
  if (!viewFrame(sqd, at, frame)) return false;
  SquishFrame asNormal = *frame;
  if (asNormal.type == kFrameTypeUpdate) asNormal.type = kFrameTypeNormal;
  return frameHoldsMessage(asNormal) && uint64_t(at) + kFrameHeaderSize + frame->frameLength <= s.bound;
}

void walkChain(const ViewFile& sqd, Sources* s) {
  std::set<uint32_t> seen;
  uint32_t prev = 0, at = s->base.beginFrame;
  bool linksAgree = true;
  SquishFrame frame{};
  while (at != 0 && !seen.count(at) && messageFrame(sqd, *s, at, &frame)) {
    seen.insert(at);
    s->frames[at] = frame;
    s->chain.push_back(at);
    if (frame.prev != prev) linksAgree = false;
    prev = at;
    // A link on from last_frame into the space past end_frame is an append
    // that never committed.
    if (at == s->base.lastFrame && (frame.next == 0 || frame.next >= s->base.endFrame)) {
      s->chainWhole = linksAgree && frame.type == kFrameTypeNormal && s->chain.size() == s->base.numMsg;
      return;
    }
    at = frame.next;
  }
}

void readIndexRecords(const ViewFile& sqd, const ViewFile& sqi, Sources* s) {
  uint64_t held = uint64_t(viewSizeOr(sqi, 0)) / kIndexRecordSize;
  uint64_t count = std::min<uint64_t>(held, s->base.numMsg);
  std::vector<uint8_t> bytes(count * kIndexRecordSize);
  if (count > 0 && !viewRead(sqi, bytes.data(), bytes.size(), 0)) count = 0;
  std::set<uint32_t> seen;
  bool whole = count == s->base.numMsg;
  for (uint64_t k = 0; k < count; k++) {
    SquishIndexRecord record;
    decodeIndex(bytes.data() + k * kIndexRecordSize, &record);
    SquishFrame frame{};
    if (seen.count(record.offset) || !messageFrame(sqd, *s, record.offset, &frame)) {
      s->badIndexPositions.push_back(uint32_t(k + 1));
      whole = false;
      continue;
    }
    if (frame.type != kFrameTypeNormal) whole = false;
    seen.insert(record.offset);
    s->frames[record.offset] = frame;
    s->index.push_back(record.offset);
    s->records.push_back(record);
  }
  s->indexWhole = whole;
}

bool within(const std::vector<uint32_t>& part, const std::vector<uint32_t>& whole) {
  std::set<uint32_t> all(whole.begin(), whole.end());
  for (uint32_t at : part)
    if (!all.count(at)) return false;
  return true;
}

// True when every step of the free chain is a free frame whose prev link
// agrees, it ends at last_free, and no free frame in the file is left off it.
bool freeChainSound(const ViewFile& sqd, const Sources& s, const std::set<uint32_t>& messages) {
  uint32_t prev = 0;
  std::set<uint32_t> onChain;
  uint64_t steps = 0, limit = s.bound / kFrameHeaderSize;
  for (uint32_t at = s.base.freeFrame; at != 0; steps++) {
    SquishFrame frame;
    if (steps > limit || messages.count(at) || at < kBaseHeaderSize || uint64_t(at) + kFrameHeaderSize > s.bound ||
        !viewFrame(sqd, at, &frame) || frame.id != kFrameSignature || frame.type != kFrameTypeFree ||
        frame.prev != prev || uint64_t(at) + kFrameHeaderSize + frame.frameLength > s.bound)
      return false;
    onChain.insert(at);
    prev = at;
    at = frame.next;
  }
  if (prev != s.base.lastFree) return false;
  // A free frame the chain skips was dropped from it: the chain is broken.
  SquishFrame frame;
  for (uint64_t at = kBaseHeaderSize; at + kFrameHeaderSize <= s.bound; at += kFrameHeaderSize + frame.frameLength) {
    if (!viewFrame(sqd, uint32_t(at), &frame) || frame.id != kFrameSignature) break;
    if (s.base.freeFrame != 0 && frame.type == kFrameTypeFree && !onChain.count(uint32_t(at))) return false;
  }
  return true;
}

// The UMSGID a kept message has: its header's when the header carries one,
// else its index record's, else 0.
uint32_t storedUmsgid(const ViewFile& sqd, uint32_t at, const Sources& s, MessageHeader* header) {
  if (viewRead(sqd, header, sizeof *header, uint64_t(at) + kFrameHeaderSize) &&
      (readU32(header->attributes) & kAttrUmsgid))
    return readU32(header->umsgid);
  for (size_t k = 0; k < s.index.size(); k++)
    if (s.index[k] == at) return s.records[k].umsgid;
  return 0;
}

// Plans against the view; the changes go to the files under it.
Status planRepair(const SquishView& view, bool sqiMissing, RepairPlan* plan) {
  const File& sqd = *view.sqd.file;
  const File& sqi = *view.sqi.file;
  Sources s;
  Status status = readBase(sqd, &s.base);
  if (!status) return failure(StatusCode::corrupt, sqd.path, "holds no base header; nothing can be saved from it");
  s.sqdSize = uint64_t(viewSizeOr(view.sqd, 0));
  bool endSane = s.base.endFrame >= kBaseHeaderSize && s.base.endFrame <= s.sqdSize;
  s.bound = endSane ? s.base.endFrame : s.sqdSize;
  walkChain(view.sqd, &s);
  if (!sqiMissing) readIndexRecords(view.sqd, view.sqi, &s);

  // The order of the messages kept.
  std::vector<uint32_t> order;
  size_t actionsBefore = plan->actions.size();
  if (s.chainWhole && within(s.index, s.chain)) {
    order = s.chain;
  } else if (s.indexWhole && within(s.chain, s.index)) {
    order = s.index;
    if (s.chain != s.index)
      plan->actions.push_back("message chain relinked from the index: " + countText(order.size()) + " messages");
  } else {
    std::set<uint32_t> all(s.chain.begin(), s.chain.end());
    all.insert(s.index.begin(), s.index.end());
    order.assign(all.begin(), all.end());
    if (!order.empty())
      plan->actions.push_back(
          "the message chain and the index disagree; both rebuilt from the messages in file order: " +
          countText(order.size()) + " messages");
  }
  if (order.size() < s.base.numMsg)
    for (uint32_t position : s.badIndexPositions)
      plan->lost.push_back("message " + num(position) + " of " + num(s.base.numMsg) +
                           ": its frame is destroyed and cannot be saved");

  // UMSGIDs stay as stored unless they do not rise.
  std::vector<uint32_t> ids(order.size());
  std::vector<MessageHeader> headers(order.size());
  uint32_t last = 0;
  for (size_t i = 0; i < order.size(); i++) {
    uint32_t id = storedUmsgid(view.sqd, order[i], s, &headers[i]);
    if (id == 0 || id == kInvalidUmsgid || id <= last) {
      id = last + 1;
      if (readU32(headers[i].attributes) & kAttrUmsgid) {
        uint8_t bytes[4];
        writeU32(bytes, id);
        plan->write(sqd, uint64_t(order[i]) + kFrameHeaderSize + offsetof(MessageHeader, umsgid), bytes, 4);
        plan->actions.push_back("message " + num(i + 1) + " had a UMSGID out of order; it now has " + num(id));
      }
    }
    ids[i] = last = id;
  }

  // 1. The index.
  std::vector<uint8_t> index(order.size() * kIndexRecordSize);
  for (size_t i = 0; i < order.size(); i++)
    encodeIndex({order[i], ids[i], squishIndexHash(headers[i])}, index.data() + i * kIndexRecordSize);
  std::vector<uint8_t> oldIndex(index.size());
  bool indexSame = !sqiMissing && uint64_t(viewSizeOr(view.sqi, 0)) >= index.size() &&
                   (index.empty() || viewRead(view.sqi, oldIndex.data(), oldIndex.size(), 0)) && oldIndex == index;
  if (!indexSame) {
    if (!index.empty()) plan->write(sqi, 0, index.data(), index.size());
    const char* what = sqiMissing ? "index was lost" : "index did not match the messages";
    plan->actions.push_back(std::string(what) + "; rebuilt from the message chain: " + countText(order.size()) +
                            " messages");
  }
  if (sqiMissing || uint64_t(viewSizeOr(view.sqi, 0)) != index.size()) {
    plan->truncate(sqi, index.size());
    if (indexSame) plan->actions.push_back("index records of an append that never finished removed");
  }
  if (!plan->changes.empty()) plan->sync(sqi);

  // 2. The links, and frames left marked as being changed.
  size_t relinked = 0;
  for (size_t i = 0; i < order.size(); i++) {
    SquishFrame frame = s.frames[order[i]];
    SquishFrame want = frame;
    want.prev = i == 0 ? 0 : order[i - 1];
    want.next = i + 1 == order.size() ? 0 : order[i + 1];
    if (frame.type == kFrameTypeUpdate) {
      want.type = kFrameTypeNormal;
      plan->actions.push_back("message " + num(i + 1) + " was left marked as being changed; marked as a message again");
    }
    if (std::memcmp(&want, &frame, sizeof want) == 0) continue;
    uint8_t bytes[kFrameHeaderSize];
    encodeFrame(want, bytes);
    plan->write(sqd, order[i], bytes, sizeof bytes);
    relinked++;
  }
  if (relinked > 0 && plan->actions.size() == actionsBefore)
    plan->actions.push_back("message chain relinked: " + countText(relinked) + " frames");

  // 3. Bytes between frames that hold no readable frame header (a message
  // that cannot be saved) get a free frame header, unlinked, so the frames
  // tile the file again; the bytes themselves stay.
  uint64_t end = endSane ? s.base.endFrame : kBaseHeaderSize;
  if (!endSane)
    for (const auto& [at, frame] : s.frames)
      end = std::max<uint64_t>(end, uint64_t(at) + kFrameHeaderSize + frame.frameLength);
  std::vector<std::pair<uint32_t, uint32_t>> gaps;  // offset, end
  for (uint64_t at = kBaseHeaderSize; at < end;) {
    SquishFrame frame;
    auto known = s.frames.find(uint32_t(at));
    if (known != s.frames.end()) {
      at += kFrameHeaderSize + uint64_t(known->second.frameLength);
      continue;
    }
    if (viewFrame(view.sqd, uint32_t(at), &frame) && frame.id == kFrameSignature &&
        at + kFrameHeaderSize + frame.frameLength <= end) {
      at += kFrameHeaderSize + uint64_t(frame.frameLength);
      continue;
    }
    auto next = s.frames.upper_bound(uint32_t(at));
    uint64_t gapEnd = next == s.frames.end() ? end : next->first;
    if (gapEnd - at < kFrameHeaderSize) break;
    gaps.push_back({uint32_t(at), uint32_t(gapEnd)});
    at = gapEnd;
  }
  std::set<uint32_t> messages(order.begin(), order.end());
  bool freeSound = freeChainSound(view.sqd, s, messages);
  // A sound free chain takes the unused frames at its end; without one they
  // stay unlinked.
  bool linkGaps = freeSound && s.base.freeFrame != 0;
  uint32_t lastFree = s.base.lastFree;
  for (size_t i = 0; i < gaps.size(); i++) {
    auto [at, gapEnd] = gaps[i];
    SquishFrame unused{kFrameSignature, 0, 0, gapEnd - at - kFrameHeaderSize, 0, 0, kFrameTypeFree};
    if (linkGaps) {
      unused.prev = lastFree;
      SquishFrame before;
      if (i == 0 && viewFrame(view.sqd, lastFree, &before)) {
        before.next = at;
        uint8_t bytes[kFrameHeaderSize];
        encodeFrame(before, bytes);
        plan->write(sqd, lastFree, bytes, sizeof bytes);
      }
      if (i + 1 < gaps.size()) unused.next = gaps[i + 1].first;
      lastFree = at;
    }
    uint8_t bytes[kFrameHeaderSize];
    encodeFrame(unused, bytes);
    plan->write(sqd, at, bytes, sizeof bytes);
    plan->actions.push_back("bytes " + countText(at) + " to " + countText(gapEnd) +
                            " hold no readable frame; marked as unused space");
  }

  // 4. The header.
  uint64_t extent = end;
  SquishBase want = s.base;
  want.len = kBaseHeaderSize;
  want.szSqhdr = kFrameHeaderSize;
  want.numMsg = want.highMsg = uint32_t(order.size());
  want.beginFrame = order.empty() ? 0 : order.front();
  want.lastFrame = order.empty() ? 0 : order.back();
  want.endFrame = uint32_t(extent);
  if (want.uid <= last || want.uid == 0) want.uid = last + 1;
  if (linkGaps) want.lastFree = lastFree;
  if (!freeSound) {
    want.freeFrame = want.lastFree = 0;
    plan->actions.push_back("free chain was broken; dropped (its frames stay unused, never given to a message)");
  }
  if (want.numMsg != s.base.numMsg)
    plan->actions.push_back("message count set to " + countText(want.numMsg) + " (was " + countText(s.base.numMsg) +
                            ")");
  if (want.uid != s.base.uid) plan->actions.push_back("next UMSGID set to " + num(want.uid));
  if (want.endFrame != s.base.endFrame)
    plan->actions.push_back("end of the frames set to byte " + countText(want.endFrame) + " (was " +
                            countText(s.base.endFrame) + ")");
  uint8_t wantBytes[kBaseHeaderSize], haveBytes[kBaseHeaderSize];
  encodeBase(want, wantBytes);
  encodeBase(s.base, haveBytes);
  if (std::memcmp(wantBytes, haveBytes, sizeof wantBytes) != 0) {
    if (plan->changes.size() > 1) plan->sync(sqd);  // links before the header names them
    plan->write(sqd, 0, wantBytes, sizeof wantBytes);
    if (plan->actions.empty()) plan->actions.push_back("base header set from the messages found");
    plan->sync(sqd);
  } else if (!plan->changes.empty()) {
    plan->sync(sqd);
  }

  // 5. What lies past the end: an append or a trim that never committed.
  if (s.sqdSize > extent) {
    plan->truncate(sqd, extent);
    plan->sync(sqd);
    plan->actions.push_back("cut " + countText(s.sqdSize - extent) +
                            " bytes an unfinished append left past the last frame");
  }
  // Only syncs: nothing to do.
  bool any = false;
  for (const RepairChange& change : plan->changes) any = any || change.kind != RepairChange::sync;
  if (!any) plan->changes.clear();
  return {};
}

}  // namespace

Status squishRepair(const std::string& path, const RepairOptions& options, RepairReport* report) {
  File sqd, sqi;
  int mode = options.dryRun ? kOpenRead : kOpenWrite;
  Status status = openFile(path + kDataExtension, mode, &sqd);
  bool sqiMissing = false;
  if (status) {
    status = openFile(path + kIndexExtension, mode, &sqi);
    if (status.code == StatusCode::notFound) {
      sqiMissing = true;
      status = {};
      if (!options.dryRun) status = openFile(path + kIndexExtension, kOpenWrite | kOpenCreate, &sqi);
      if (status && !options.dryRun) status = syncDirectory(parentDirectory(sqd.path));
    }
  }
  if (status && !options.dryRun) status = lockFirstByte(sqd, options.lockWaitSeconds);
  if (!status) {
    (void)closeFile(&sqd);  // nothing changed yet; status says why
    (void)closeFile(&sqi);
    return status;
  }
  // A trim that never committed is put back first; the record holds the
  // bytes it changed, and the rest of the repair starts from them. A dry run
  // lays them over the files in memory instead.
  SquishView view{{&sqd, {}}, {&sqi, {}}};
  if (squishUndoPending(sqd)) {
    if (options.dryRun) {
      status = layPendingTrimOver(&view);
      if (status) report->actions.push_back("would put back the messages an interrupted trim had removed");
    } else {
      if (options.backup) status = backupFile(sqd.path, report);
      if (status && options.backup && !sqiMissing) status = backupFile(sqi.path, report);
      if (status) status = squishUndoTrim(sqd, sqi);
      if (!status)
        report->changeFailed = true;
      else
        report->actions.push_back("the messages an interrupted trim had removed were put back");
    }
  }
  RepairPlan plan;
  if (status) status = planRepair(view, sqiMissing, &plan);
  if (status) status = applyRepair(plan, options, report);
  if (!options.dryRun) unlockFirstByte(sqd);
  // The repair synced what it changed; a close has nothing left to report.
  (void)closeFile(&sqd);
  (void)closeFile(&sqi);
  return status;
}
