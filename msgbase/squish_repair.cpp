// Repairing a Squish base under the lock a post takes. The repair keeps
// every message a reader can reach and read: a whole message frame that the
// message chain reaches from the header's first frame, that the back links
// reach from its last frame, that a committed index record names, or that
// links both ways with one of those. When the header itself is lost (a
// zeroed or torn first block) every whole message frame counts. Where the
// evidence disagrees the message is kept and the disagreement reported;
// where it cannot be settled (two named message frames overlap) the repair
// stops, changes nothing and says why.
//
// The plan is made in steps, each reading what the scan found
// (squish_repair_scan.cpp): the messages kept and their order, their
// UMSGIDs, the index, the frames (links, mended fields, the free chain
// taking every byte no message holds), the header, the tail past the
// frames.
//
// The order of the changes keeps a repair cut short by a crash repairable:
// the index first (it then names every message kept), then the frame
// headers, then the base header, then the tail past end_frame is cut. A run
// after a crash finds the index whole and ends the job.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "msgbase/area_files.h"
#include "msgbase/repair.h"
#include "msgbase/squish_records.h"
#include "msgbase/squish_repair_scan.h"
#include "msgbase/squish_view.h"

using namespace squish;

namespace {

bool covers(const std::vector<uint32_t>& order, const std::set<uint32_t>& keep) {
  std::set<uint32_t> in(order.begin(), order.end());
  if (in.size() != order.size()) return false;
  for (uint32_t at : keep)
    if (!in.count(at)) return false;
  return true;
}

// ---- 1. The messages kept

uint64_t frameEnd(uint32_t at, const SquishFrame& frame) { return uint64_t(at) + kFrameHeaderSize + frame.frameLength; }

std::set<uint32_t> keptMessages(const SquishEvidence& ev) {
  std::set<uint32_t> keep(ev.forward.begin(), ev.forward.end());
  keep.insert(ev.backward.begin(), ev.backward.end());
  keep.insert(ev.index.begin(), ev.index.end());
  if (ev.headerLost)
    for (const auto& [at, frame] : ev.messages) keep.insert(at);
  // A message frame linked both ways with a kept one is on the chain too.
  std::vector<uint32_t> work(keep.begin(), keep.end());
  while (!work.empty()) {
    uint32_t at = work.back();
    work.pop_back();
    const SquishFrame& frame = ev.tiles.at(at);
    auto next = ev.messages.find(frame.next);
    if (next != ev.messages.end() && ev.tiles.at(frame.next).prev == at &&
        frameEnd(frame.next, next->second) <= ev.committedEnd && keep.insert(frame.next).second)
      work.push_back(frame.next);
    if (ev.messages.count(frame.prev) && ev.tiles.at(frame.prev).next == at && keep.insert(frame.prev).second)
      work.push_back(frame.prev);
  }
  return keep;
}

// The chain forwards, continued by the back links past a broken link; empty
// when the two do not fit together.
std::vector<uint32_t> joinedChain(const std::vector<uint32_t>& forward, const std::vector<uint32_t>& backward) {
  if (forward.empty()) return backward;
  if (backward.empty()) return forward;
  std::set<uint32_t> ahead(forward.begin(), forward.end());
  size_t shared = 0;
  while (shared < backward.size() && ahead.count(backward[shared])) shared++;
  for (size_t k = shared; k < backward.size(); k++)
    if (ahead.count(backward[k])) return {};
  if (shared > forward.size() ||
      !std::equal(backward.begin(), backward.begin() + long(shared), forward.end() - long(shared)))
    return {};
  std::vector<uint32_t> out = forward;
  out.insert(out.end(), backward.begin() + long(shared), backward.end());
  return out;
}

// The chain's order when it reaches every message kept, else the index's,
// else the order in the file (an appending writer puts messages there in
// order).
std::vector<uint32_t> messageOrder(const SquishEvidence& ev, const std::set<uint32_t>& keep, RepairPlan* plan) {
  const std::vector<uint32_t> joined = joinedChain(ev.forward, ev.backward);
  for (const std::vector<uint32_t>* chain : {&joined, &ev.forward, &ev.backward})
    if (!chain->empty() && covers(*chain, keep)) return *chain;
  if (!ev.index.empty() && covers(ev.index, keep)) {
    plan->actions.push_back("the message chain does not reach every message; relinked in the order of the index: " +
                            countText(keep.size()) + " messages");
    return ev.index;
  }
  std::vector<uint32_t> order(keep.begin(), keep.end());
  if (!order.empty())
    plan->actions.push_back("the message chain and the index disagree; both rebuilt from the messages in file order: " +
                            countText(order.size()) + " messages");
  return order;
}

// ---- 2. UMSGIDs: as stored unless they do not rise

struct Kept {
  std::vector<uint32_t> order;
  std::vector<uint32_t> ids;
  std::vector<MessageHeader> headers;
  uint32_t lastId = 0;
};

Status planUmsgids(SqdWindow& sqd, const SquishEvidence& ev, Kept* kept, RepairPlan* plan) {
  size_t count = kept->order.size();
  kept->ids.resize(count);
  kept->headers.resize(count);
  uint32_t last = 0;
  for (size_t i = 0; i < count; i++) {
    uint32_t at = kept->order[i];
    MessageHeader& header = kept->headers[i];
    Status status = sqd.read(&header, sizeof header, uint64_t(at) + kFrameHeaderSize);
    if (!status.ok()) return status;
    uint32_t id = 0;
    if (readU32(header.attributes) & kAttrUmsgid)
      id = readU32(header.umsgid);
    else if (ev.records.count(at))
      id = ev.records.at(at).umsgid;
    if (id == 0 || id == kInvalidUmsgid || id <= last) {
      id = last + 1;
      if (readU32(header.attributes) & kAttrUmsgid) {
        uint8_t bytes[4];
        writeU32(bytes, id);
        plan->write(*sqd.view->file, uint64_t(at) + kFrameHeaderSize + offsetof(MessageHeader, umsgid), bytes, 4);
        plan->actions.push_back("message " + decimal(i + 1) + " had a UMSGID out of order; it now has " + decimal(id));
      }
    }
    kept->ids[i] = last = id;
  }
  kept->lastId = last;
  return {};
}

// ---- 3. The index

Status planIndex(const SquishView& view, bool sqiMissing, const Kept& kept, RepairPlan* plan) {
  const File& sqi = *view.sqi.file;
  std::vector<uint8_t> index(kept.order.size() * kIndexRecordSize);
  for (size_t i = 0; i < kept.order.size(); i++)
    encodeIndex({kept.order[i], kept.ids[i], squishIndexHash(kept.headers[i])}, index.data() + i * kIndexRecordSize);
  uint64_t held = sqiMissing ? 0 : uint64_t(viewSizeOr(view.sqi, 0));
  std::vector<uint8_t> old(index.size());
  bool same = held >= index.size();
  if (same && !index.empty()) {
    Status status = viewRead(view.sqi, old.data(), old.size(), 0);
    if (!status.ok()) return status;
    same = old == index;
  }
  if (!same) {
    if (!index.empty()) plan->write(sqi, 0, index.data(), index.size());
    const char* what = sqiMissing ? "index was lost" : "index did not match the messages";
    plan->actions.push_back(std::string(what) + "; rebuilt from the message chain: " + countText(kept.order.size()) +
                            " messages");
  }
  if (sqiMissing || held != index.size()) {
    plan->truncate(sqi, index.size());
    if (same) plan->actions.push_back("index records of an append that never finished removed");
  }
  if (!plan->changes.empty()) plan->sync(sqi);
  return {};
}

// ---- 4. The frames from byte 256 to the end: the messages linked in order,
// every other byte in a frame of the free chain.

struct Piece {
  uint64_t at, end;
  bool tile;  // a frame was found here; else bytes no frame header covers
};

struct Frames {
  uint64_t end = kBaseHeaderSize;
  std::map<uint32_t, SquishFrame> want;  // every frame header as the repair leaves it
  uint32_t freeFirst = 0, freeLast = 0;
};

// Where the frames end: past every message kept, and at end_frame when the
// header gives one, moved on to the end of the frame it falls in.
uint64_t framesEnd(const SquishEvidence& ev, const Kept& kept) {
  uint64_t end = kBaseHeaderSize;
  for (uint32_t at : kept.order) end = std::max(end, frameEnd(at, ev.messages.at(at)));
  if (!ev.headerLost) end = std::max(end, ev.committedEnd);
  auto tile = ev.tiles.lower_bound(uint32_t(std::min<uint64_t>(end, UINT32_MAX)));
  if (tile != ev.tiles.begin()) {
    --tile;
    end = std::max(end, frameEnd(tile->first, tile->second));
  }
  return end;
}

// The tiles and gaps up to `end`; a piece too short for a frame header goes
// to the frame before it.
bool piecesUpTo(const SquishEvidence& ev, uint64_t end, std::vector<Piece>* pieces, std::string* why) {
  std::vector<Piece> all;
  for (const auto& [at, frame] : ev.tiles)
    if (at < end) all.push_back({at, frameEnd(at, frame), true});
  for (const auto& [from, to] : ev.gaps)
    if (from < end) all.push_back({from, std::min(to, end), false});
  std::sort(all.begin(), all.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
  for (const Piece& piece : all) {
    if (piece.end - piece.at >= kFrameHeaderSize) {
      pieces->push_back(piece);
    } else if (!pieces->empty()) {
      pieces->back().end = piece.end;
    } else {
      *why =
          "bytes " + decimal(piece.at) + " to " + decimal(piece.end) + " hold no frame and are too short to hold one";
      return false;
    }
  }
  return true;
}

// True when the stored free chain already holds exactly the unused frames,
// each marked free, linked both ways, ending at the header's last free frame.
bool freeChainHolds(const SquishEvidence& ev, const std::vector<uint32_t>& unused) {
  if (ev.headerLost) return false;
  std::set<uint32_t> want(unused.begin(), unused.end()), seen;
  uint32_t prev = 0;
  for (uint32_t at = ev.base.freeFrame; at != 0; at = ev.tiles.at(at).next) {
    if (!want.count(at) || !ev.tiles.count(at) || !seen.insert(at).second) return false;
    const SquishFrame& frame = ev.tiles.at(at);
    if (frame.type != kFrameTypeFree || frame.prev != prev) return false;
    prev = at;
  }
  return seen.size() == want.size() && prev == ev.base.lastFree;
}

// Messages: mended, linked in order, marked as messages. Returns the other
// pieces, in file order.
std::vector<uint32_t> planMessageFrames(const SquishEvidence& ev, const Kept& kept, const std::vector<Piece>& pieces,
                                        const std::map<uint32_t, size_t>& position, Frames* out, RepairPlan* plan) {
  std::vector<uint32_t> unused;
  size_t relinked = 0;
  for (const Piece& piece : pieces) {
    uint32_t at = uint32_t(piece.at);
    uint32_t length = uint32_t(piece.end - piece.at - kFrameHeaderSize);
    auto found = position.find(at);
    if (found == position.end()) {
      unused.push_back(at);
      continue;
    }
    size_t i = found->second;
    SquishFrame frame = ev.messages.at(at);
    const SquishFrame& stored = ev.tiles.at(at);
    std::string which = "message " + decimal(i + 1);
    if (ev.signatureDamaged.count(at))
      plan->actions.push_back(which + ": its frame signature was damaged; restored (its header and text are whole)");
    if (frame.msgLength != stored.msgLength)
      plan->actions.push_back(which + ": its frame gave its length as " + countText(stored.msgLength) +
                              " bytes; set to " + countText(frame.msgLength) + " from what the frame holds");
    if (frame.type == kFrameTypeUpdate) {
      frame.type = kFrameTypeNormal;
      plan->actions.push_back(which + " was left marked as being changed; marked as a message again");
    }
    frame.frameLength = length;
    frame.prev = i == 0 ? 0 : kept.order[i - 1];
    frame.next = i + 1 == kept.order.size() ? 0 : kept.order[i + 1];
    if (frame.prev != stored.prev || frame.next != stored.next) relinked++;
    out->want[at] = frame;
  }

  if (relinked > 0) plan->actions.push_back("message chain relinked: " + countText(relinked) + " frames");
  return unused;
}

// Every other piece is unused space, a frame marked free.
void planUnusedFrames(const SquishEvidence& ev, const std::vector<Piece>& pieces,
                      const std::map<uint32_t, size_t>& position, Frames* out, RepairPlan* plan) {
  for (const Piece& piece : pieces) {
    uint32_t at = uint32_t(piece.at);
    if (position.count(at)) continue;
    uint32_t length = uint32_t(piece.end - piece.at - kFrameHeaderSize);
    auto tile = ev.tiles.find(at);
    if (!piece.tile || tile == ev.tiles.end()) {
      plan->actions.push_back("bytes " + countText(piece.at) + " to " + countText(piece.end) +
                              " hold no readable frame; marked as unused space");
    } else if (ev.messages.count(at) && tile->second.type != kFrameTypeFree) {
      plan->actions.push_back("the frame at byte " + countText(at) +
                              " holds a message that neither the index nor the message chain names (deleted, or "
                              "never committed); marked as unused space");
    }
    SquishFrame frame{kFrameSignature, 0, 0, length, 0, 0, kFrameTypeFree};
    if (piece.tile && tile != ev.tiles.end()) {
      frame = tile->second;
      frame.id = kFrameSignature;
      frame.type = kFrameTypeFree;
      if (ev.shortened.count(at))
        plan->actions.push_back("the unused frame at byte " + countText(at) + " ran over the message at byte " +
                                countText(ev.shortened.at(at)) + "; it now ends there");
      frame.frameLength = length;
      if (frame.msgLength > length) frame.msgLength = frame.ctrlLength = 0;
    }
    out->want[at] = frame;
  }
}

// The unused frames make the free chain; a sound free chain that holds
// exactly them stays as it is, else they are linked in file order.
void planFreeChain(const SquishEvidence& ev, const std::vector<uint32_t>& unused, Frames* out, RepairPlan* plan) {
  if (freeChainHolds(ev, unused)) {
    out->freeFirst = ev.base.freeFrame;
    out->freeLast = ev.base.lastFree;
    return;
  }
  for (size_t k = 0; k < unused.size(); k++) {
    out->want[unused[k]].prev = k == 0 ? 0 : unused[k - 1];
    out->want[unused[k]].next = k + 1 == unused.size() ? 0 : unused[k + 1];
  }
  out->freeFirst = unused.empty() ? 0 : unused.front();
  out->freeLast = unused.empty() ? 0 : unused.back();
  if (!unused.empty() || ev.base.freeFrame != 0 || ev.base.lastFree != 0)
    plan->actions.push_back("free chain rebuilt from the unused frames in file order: " + countText(unused.size()) +
                            " frames");
}

// The writes, for the headers that differ from what is stored.
Status planFrameWrites(SqdWindow& sqd, const Frames& frames, RepairPlan* plan) {
  for (const auto& [at, frame] : frames.want) {
    uint8_t want[kFrameHeaderSize], have[kFrameHeaderSize];
    encodeFrame(frame, want);
    Status status = sqd.read(have, sizeof have, at);
    if (!status.ok()) return status;
    if (std::memcmp(want, have, sizeof want) == 0) continue;
    plan->write(*sqd.view->file, at, want, sizeof want);
  }
  return {};
}

Status planFrames(SqdWindow& sqd, const SquishEvidence& ev, const Kept& kept, Frames* out, RepairPlan* plan,
                  std::string* stop) {
  out->end = framesEnd(ev, kept);
  std::vector<Piece> pieces;
  if (!piecesUpTo(ev, out->end, &pieces, stop)) return {};
  std::map<uint32_t, size_t> position;
  for (size_t i = 0; i < kept.order.size(); i++) position[kept.order[i]] = i;
  std::vector<uint32_t> unused = planMessageFrames(ev, kept, pieces, position, out, plan);
  planUnusedFrames(ev, pieces, position, out, plan);
  planFreeChain(ev, unused, out, plan);
  return planFrameWrites(sqd, *out, plan);
}

// ---- 5. The base header

void planHeader(const ViewFile& sqd, const SquishEvidence& ev, const Kept& kept, const Frames& frames,
                RepairPlan* plan) {
  const SquishBase& have = ev.base;
  SquishBase want = have;
  want.len = kBaseHeaderSize;
  want.szSqhdr = kFrameHeaderSize;
  want.numMsg = want.highMsg = uint32_t(kept.order.size());
  want.beginFrame = kept.order.empty() ? 0 : kept.order.front();
  want.lastFrame = kept.order.empty() ? 0 : kept.order.back();
  want.freeFrame = frames.freeFirst;
  want.lastFree = frames.freeLast;
  want.endFrame = uint32_t(frames.end);
  if (want.uid <= kept.lastId || want.uid == 0 || want.uid == kInvalidUmsgid) want.uid = kept.lastId + 1;
  if (want.numMsg != have.numMsg)
    plan->actions.push_back("message count set to " + countText(want.numMsg) + " (was " + countText(have.numMsg) + ")");
  if (want.uid != have.uid) plan->actions.push_back("next UMSGID set to " + decimal(want.uid));
  if (want.endFrame != have.endFrame)
    plan->actions.push_back("end of the frames set to byte " + countText(want.endFrame) + " (was " +
                            countText(have.endFrame) + ")");
  uint8_t wantBytes[kBaseHeaderSize], haveBytes[kBaseHeaderSize];
  encodeBase(want, wantBytes);
  encodeBase(have, haveBytes);
  bool framesChanged = false;
  for (const RepairChange& change : plan->changes) framesChanged = framesChanged || change.file == sqd.file;
  if (std::memcmp(wantBytes, haveBytes, sizeof wantBytes) != 0) {
    if (framesChanged) plan->sync(*sqd.file);  // the frames before the header that names them
    plan->write(*sqd.file, 0, wantBytes, sizeof wantBytes);
    if (plan->actions.empty()) plan->actions.push_back("base header set from the messages found");
    plan->sync(*sqd.file);
  } else if (framesChanged) {
    plan->sync(*sqd.file);
  }
}

// ---- 6. What lies past the end: an append or a trim that never committed.

void planTail(const ViewFile& sqd, const SquishEvidence& ev, const Frames& frames, RepairPlan* plan) {
  if (ev.sqdSize <= frames.end) return;
  plan->truncate(*sqd.file, frames.end);
  plan->sync(*sqd.file);
  plan->actions.push_back("cut " + countText(ev.sqdSize - frames.end) +
                          " bytes an unfinished append left past the last frame");
}

void stopWith(const std::vector<std::string>& reasons, RepairPlan* plan) {
  plan->changes.clear();
  plan->actions.clear();
  plan->lost.clear();
  for (const std::string& reason : reasons) plan->actions.push_back("repair stopped, nothing was changed: " + reason);
}

// Plans against the view; the changes go to the files under it.
Status planRepair(const SquishView& view, bool sqiMissing, RepairPlan* plan) {
  SquishEvidence ev;
  SqdWindow sqd;
  Status status = scanSquishBase(view, sqiMissing, &sqd, &ev);
  if (!status.ok()) return status;
  if (!ev.conflicts.empty()) {
    stopWith(ev.conflicts, plan);
    return {};
  }
  if (ev.headerLost)
    plan->actions.push_back(
        "the base header was damaged (its sizes or the end of the frames read wrong); rebuilt "
        "from the frames and the index");
  std::set<uint32_t> keep = keptMessages(ev);
  Kept kept;
  kept.order = messageOrder(ev, keep, plan);
  if (!ev.headerLost && kept.order.size() < ev.base.numMsg)
    for (uint32_t position : ev.badIndexPositions)
      plan->lost.push_back("message " + decimal(position) + " of " + decimal(ev.base.numMsg) +
                           ": its frame is destroyed and cannot be saved");
  status = planUmsgids(sqd, ev, &kept, plan);
  if (status.ok()) status = planIndex(view, sqiMissing, kept, plan);
  Frames frames;
  std::string stop;
  if (status.ok()) status = planFrames(sqd, ev, kept, &frames, plan, &stop);
  if (!status.ok()) return status;
  if (!stop.empty()) {
    stopWith({stop}, plan);
    return {};
  }
  planHeader(view.sqd, ev, kept, frames, plan);
  planTail(view.sqd, ev, frames, plan);
  // Only syncs: nothing to do.
  bool any = false;
  for (const RepairChange& change : plan->changes) any = any || change.kind != RepairChange::sync;
  if (!any) plan->changes.clear();
  return {};
}

}  // namespace

Status squishRepair(const std::string& path, const RepairOptions& options, RepairReport* report) {
  File sqd, sqi;
  // A FIFO or device named like a base file is refused, never waited on.
  int mode = (options.dryRun ? kOpenRead : kOpenWrite) | kOpenRegularOnly;
  Status status = openFile(path + kDataExtension, mode, &sqd);
  bool sqiMissing = false;
  if (status.ok()) {
    status = openFile(path + kIndexExtension, mode, &sqi);
    if (status.code == StatusCode::notFound) {
      sqiMissing = true;
      status = {};
      if (!options.dryRun) status = openFile(path + kIndexExtension, kOpenWrite | kOpenCreate, &sqi);
      if (status.ok() && !options.dryRun) status = syncDirectory(parentDirectory(sqd.path));
    }
  }
  if (status.ok() && !options.dryRun) status = lockFirstByte(sqd, options.lockWaitSeconds);
  if (!status.ok()) {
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
      if (status.ok()) report->actions.push_back("would put back the messages an interrupted trim had removed");
    } else {
      if (options.backup) status = backupFile(sqd.path, report);
      if (status.ok() && options.backup && !sqiMissing) status = backupFile(sqi.path, report);
      if (status.ok()) status = squishUndoTrim(sqd, sqi);
      if (!status.ok())
        report->changeFailed = true;
      else
        report->actions.push_back("the messages an interrupted trim had removed were put back");
    }
  }
  RepairPlan plan;
  if (status.ok()) status = planRepair(view, sqiMissing, &plan);
  if (status.ok()) status = applyRepair(plan, options, report);
  if (!options.dryRun) unlockFirstByte(sqd);
  // The repair synced what it changed; a close has nothing left to report.
  (void)closeFile(&sqd);
  (void)closeFile(&sqi);
  return status;
}
