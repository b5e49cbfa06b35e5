// Keeping a Squish base within max_msg: the oldest messages after the first
// skip_msg are deleted in the same transaction as the post that would push
// the base past the limit. Their frames go onto the free chain (type free,
// doubly linked), the message chain is relinked around them and their index
// records are removed. Freed frames are not reused; new messages are always
// appended at end_frame.
//
// Deleting changes bytes the committed header still names (frame headers,
// the .sqi from skip_msg on), so before any of them is touched an undo
// record (laid out in squish_format.h) is written after everything staged
// in the .sqd and synced. It holds the old bytes of every frame header the
// trim changes and of the index records it moves: the index is streamed
// into it and then moved down in place, in blocks, so that memory stays
// bounded however large the base. The header write stays the commit.
// Whoever next takes the lock finds the record at the end of the .sqd: if
// the header on disk is still the one the record names, the post did not
// commit and the record puts the old bytes back; either way the record lies
// beyond end_frame and is cut away as a leftover.
//
// The index is rewritten in place rather than built in a new file renamed
// over the old one: other programs keep the .sqi open across their lock, and
// a renamed file would leave them writing into the old one (and lose its
// owner, mode and links).
//
// A trim is the only part of a post that changes committed frames, so it
// reads and checks exactly those first: the frames it frees, their
// neighbours on the chain and the end of the free chain. Damage anywhere
// else in the base is left as it is, for `quillox-area check` to find.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/recovery_record.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

namespace {

// Messages to delete so that at most max_msg remain: never one of the first
// skip_msg, never one of the post being written. base.numMsg counts the
// staged messages.
uint32_t deletions(const SquishBase& base, uint32_t staged) {
  uint32_t maxMsg = readU32(base.raw + kBaseMaxMsgOffset);
  uint32_t skipMsg = readU32(base.raw + kBaseSkipMsgOffset);
  if (maxMsg == 0 || base.numMsg <= maxMsg) return 0;
  uint64_t protectedCount = uint64_t(skipMsg) + staged;
  if (protectedCount >= base.numMsg) return 0;
  uint32_t deletable = uint32_t(base.numMsg - protectedCount);
  uint32_t over = base.numMsg - maxMsg;
  return over < deletable ? over : deletable;
}

Status damaged(const SquishArea& sq, const std::string& problem) {
  return failure(StatusCode::corrupt, sq.sqd.path, problem + "; the base is damaged, nothing was written");
}

// The few frame headers other than the freed ones that a trim changes, read
// once each: the bytes as read (for the undo record) and the header as the
// trim changes it.
struct FrameReads {
  std::map<uint32_t, std::vector<uint8_t>> was;
  std::map<uint32_t, SquishFrame> now;
};

Status frameAt(const File& sqd, uint32_t at, FrameReads* reads, SquishFrame** frame) {
  if (!reads->now.count(at)) {
    std::vector<uint8_t> bytes(kFrameHeaderSize);
    Status read = readAt(sqd, bytes.data(), bytes.size(), at);
    if (!read.ok()) return read;
    decodeFrame(bytes.data(), &reads->now[at]);
    reads->was[at] = std::move(bytes);
  }
  *frame = &reads->now[at];
  return {};
}

// Frame headers read through one buffer of up to spanBytes: the oldest
// frames of a base lie close together, so the thousands a large trim frees
// take a few reads instead of one each. Nothing at or past `end` is read.
struct SpanReader {
  const File* file = nullptr;
  uint64_t end = 0;
  uint64_t spanBytes = kFrameHeaderSize;
  std::vector<uint8_t> span;
  uint64_t spanAt = 0;
};

// The header of the frame at `at`, which the caller has found within the
// frames. A frame behind the buffer is read alone: offsets out of order
// must not each cost a full buffer.
Status headerAt(SpanReader* r, uint32_t at, const uint8_t** header) {
  if (r->span.empty() || at < r->spanAt || uint64_t(at) + kFrameHeaderSize > r->spanAt + r->span.size()) {
    uint64_t want = !r->span.empty() && at < r->spanAt ? kFrameHeaderSize : r->spanBytes;
    r->spanAt = at;
    r->span.resize(size_t(std::min<uint64_t>(std::max<uint64_t>(want, kFrameHeaderSize), r->end - at)));
    Status status = readAt(*r->file, r->span.data(), r->span.size(), at);
    if (!status.ok()) {
      r->span.clear();
      return status;
    }
  }
  *header = r->span.data() + (at - r->spanAt);
  return {};
}

// The run of messages a trim deletes, by their frames, with its neighbours.
struct TrimRun {
  uint32_t skip = 0;              // index position of the first deleted message
  uint32_t before = 0;            // the frame kept before them, 0 when skip_msg is 0
  std::vector<uint32_t> deleted;  // their frames, oldest first
  uint32_t after = 0;             // the frame after them; 0 when it is not staged yet
  bool afterStaged = false;       // the frame after them is the post's first
};

// Each deleted frame holds a message and lies on the chain between its index
// neighbours, the frame before links to the first of them, the frame after
// comes back from the last, and the free chain ends at last_free. A trim
// built on anything else would free a frame the chain still reaches, or cut
// the chain or the free chain, so it is refused before anything is written.
Status checkRun(const SquishArea& sq, const SquishBase& committed, const TrimRun& run, SpanReader* deleted,
                FrameReads* reads) {
  SquishFrame* frame = nullptr;
  uint32_t prev = run.before;
  for (size_t i = 0; i < run.deleted.size(); i++) {
    uint32_t at = run.deleted[i];
    std::string which = "message " + decimal(run.skip + i + 1) + " (deleted to keep the base's message limit)";
    if (!frameWithinBase(committed, at))
      return damaged(sq, which + ": its index record points at byte " + decimal(at) + ", outside the frames");
    const uint8_t* header = nullptr;
    Status status = headerAt(deleted, at, &header);
    if (!status.ok()) return status;
    SquishFrame f;
    decodeFrame(header, &f);
    if (!frameHoldsMessage(f) || uint64_t(at) + kFrameHeaderSize + f.frameLength > committed.endFrame)
      return damaged(sq, which + ": the frame at byte " + decimal(at) + " holds no message");
    if (f.prev != prev)
      return damaged(sq, which + ": the frame at byte " + decimal(at) + " links back to byte " + decimal(f.prev) +
                             ", the index comes from byte " + decimal(prev));
    // The last committed frame links nowhere, or into leftovers the lock cuts.
    bool lastOfBase = i + 1 == run.deleted.size() && run.afterStaged;
    uint32_t next = i + 1 < run.deleted.size() ? run.deleted[i + 1] : run.after;
    if (lastOfBase ? f.next != 0 && f.next < committed.endFrame : f.next != next)
      return damaged(sq, which + ": the frame at byte " + decimal(at) + " links on to byte " + decimal(f.next) +
                             ", the index goes on at byte " + decimal(lastOfBase ? 0 : next));
    prev = at;
  }
  if (run.before != 0) {
    if (!frameWithinBase(committed, run.before))
      return damaged(sq, "message " + decimal(run.skip) + ": its index record points at byte " + decimal(run.before) +
                             ", outside the frames");
    Status status = frameAt(sq.sqd, run.before, reads, &frame);
    if (!status.ok()) return status;
    if (!frameHoldsMessage(*frame) || frame->next != run.deleted.front())
      return damaged(sq, "message " + decimal(run.skip) + ": the frame at byte " + decimal(run.before) +
                             " does not link on to the next message of the index");
  }
  if (run.after != 0 && !run.afterStaged) {
    if (!frameWithinBase(committed, run.after))
      return damaged(sq, "message " + decimal(run.skip + run.deleted.size() + 1) +
                             ": its index record points at byte " + decimal(run.after) + ", outside the frames");
    Status status = frameAt(sq.sqd, run.after, reads, &frame);
    if (!status.ok()) return status;
    if (!frameHoldsMessage(*frame) || frame->prev != prev)
      return damaged(sq, "the frame at byte " + decimal(run.after) + " does not link back to the message before it");
  }
  if (committed.lastFree != 0) {
    Status status = frameAt(sq.sqd, committed.lastFree, reads, &frame);
    if (!status.ok()) return status;
    if (frame->id != kFrameSignature || frame->type != kFrameTypeFree || frame->next != 0)
      return damaged(sq, "the header says the free chain ends at byte " + decimal(committed.lastFree) +
                             ", which is not the free frame that ends it");
  }
  return {};
}

// Bytes read at once where the frame headers a trim reads lie close
// together, as the oldest messages of a base do.
constexpr uint64_t kSpanBytes = uint64_t(1) << 20;

// Every frame header a trim changes, by rising offset: `order` holds
// offset << 32 | which, where which < deleted.size() is a freed frame's place
// in trim.deleted and the rest count on into trim.others.
std::vector<uint64_t> changeOrder(const SquishTrim& trim) {
  std::vector<uint64_t> order;
  order.reserve(trim.deleted.size() + trim.others.size());
  for (size_t i = 0; i < trim.deleted.size(); i++) order.push_back(uint64_t(trim.deleted[i]) << 32 | i);
  for (size_t j = 0; j < trim.others.size(); j++)
    order.push_back(uint64_t(trim.others[j].at) << 32 | (trim.deleted.size() + j));
  std::sort(order.begin(), order.end());
  return order;
}

// One changed frame header of the order: where, as read, as written.
struct Change {
  uint32_t at = 0;
  uint8_t was[kFrameHeaderSize];
  uint8_t now[kFrameHeaderSize];
};

// A freed frame becomes free and takes its place on the free chain, after
// the one freed before it (the old end of the chain for the first).
Status changeAt(const SquishTrim& trim, uint64_t entry, SpanReader* frames, Change* change) {
  change->at = uint32_t(entry >> 32);
  size_t which = size_t(entry & 0xFFFFFFFFu);
  if (which >= trim.deleted.size()) {
    const SquishFrameChange& other = trim.others[which - trim.deleted.size()];
    std::memcpy(change->was, other.was, kFrameHeaderSize);
    encodeFrame(other.now, change->now);
    return {};
  }
  const uint8_t* header = nullptr;
  Status status = headerAt(frames, change->at, &header);
  if (!status.ok()) return status;
  std::memcpy(change->was, header, kFrameHeaderSize);
  SquishFrame frame;
  decodeFrame(header, &frame);
  frame.type = kFrameTypeFree;
  frame.prev = which == 0 ? trim.lastFree : trim.deleted[which - 1];
  frame.next = which + 1 < trim.deleted.size() ? trim.deleted[which + 1] : 0;
  encodeFrame(frame, change->now);
  return {};
}

SpanReader committedFrames(const SquishArea& sq) {
  SpanReader reader;
  reader.file = &sq.sqd;
  reader.end = sq.committed.endFrame;
  reader.spanBytes = kSpanBytes;
  return reader;
}

}  // namespace

// The lock looks at no more than this many of the frames a trim would free
// (and the frame after them): enough to refuse a damaged base before the
// post, bounded however many the trim frees. The plan checks every one of
// them before a committed byte changes, and a refusal there takes back the
// staged post.
constexpr uint32_t kLockCheckedFrames = 64;

Status squishCheckTrim(const SquishArea& sq, const SquishBase& base) {
  SquishBase withOne = base;
  withOne.numMsg++;
  uint32_t count = std::min(deletions(withOne, 1), kLockCheckedFrames);
  if (count == 0) return {};
  TrimRun run;
  run.skip = readU32(base.raw + kBaseSkipMsgOffset);
  // Index records skip-1 .. skip+count, as far as the base holds them.
  uint32_t first = run.skip > 0 ? run.skip - 1 : 0;
  uint32_t end = run.skip + count < base.numMsg ? run.skip + count + 1 : base.numMsg;
  std::vector<uint8_t> records(size_t(end - first) * kIndexRecordSize);
  Status status = readAt(sq.sqi, records.data(), records.size(), uint64_t(first) * kIndexRecordSize);
  if (!status.ok()) return status;
  auto offsetOf = [&](uint32_t k) { return readU32(records.data() + size_t(k - first) * kIndexRecordSize); };
  if (run.skip > 0) run.before = offsetOf(run.skip - 1);
  for (uint32_t i = 0; i < count; i++) run.deleted.push_back(offsetOf(run.skip + i));
  run.afterStaged = run.skip + count >= base.numMsg;
  if (!run.afterStaged) run.after = offsetOf(run.skip + count);
  // One small read per frame: the lock reads no more than it checks.
  SpanReader frames;
  frames.file = &sq.sqd;
  frames.end = base.endFrame;
  FrameReads reads;
  return checkRun(sq, base, run, &frames, &reads);
}

Status squishPlanTrim(SquishArea* sq, SquishTrim* trim) {
  *trim = SquishTrim{};
  SquishBase& base = sq->pending;
  const SquishBase& committed = sq->committed;
  uint32_t count = deletions(base, uint32_t(sq->stagedCount));
  if (count == 0) return {};

  // Committed records skip-1 .. skip+count from the .sqi, the post's own from
  // memory: skip + count <= committed num_msg.
  TrimRun run;
  run.skip = readU32(base.raw + kBaseSkipMsgOffset);
  uint32_t first = run.skip > 0 ? run.skip - 1 : 0;
  uint32_t end = std::min(run.skip + count + 1, committed.numMsg);
  std::vector<uint8_t> index(size_t(end - first) * kIndexRecordSize);
  Status status = readAt(sq->sqi, index.data(), index.size(), uint64_t(first) * kIndexRecordSize);
  if (!status.ok()) return status;
  auto offsetOf = [&](uint32_t k) {
    return k < committed.numMsg ? readU32(index.data() + size_t(k - first) * kIndexRecordSize)
                                : readU32(sq->index.data() + size_t(k - committed.numMsg) * kIndexRecordSize);
  };
  if (run.skip > 0) run.before = offsetOf(run.skip - 1);
  run.deleted.reserve(count);
  for (uint32_t i = 0; i < count; i++) run.deleted.push_back(offsetOf(run.skip + i));
  run.after = offsetOf(run.skip + count);  // skip + count <= committed num_msg: at most the post's first
  run.afterStaged = run.skip + count >= committed.numMsg;
  index = {};
  SpanReader frames = committedFrames(*sq);
  FrameReads reads;
  status = checkRun(*sq, committed, run, &frames, &reads);
  if (!status.ok()) return status;

  // The freed frames go onto the end of the free chain in index order; the
  // frames around them are relinked.
  SquishFrame* frame = nullptr;
  trim->lastFree = base.lastFree;
  if (base.lastFree != 0) {
    if (!(status = frameAt(sq->sqd, base.lastFree, &reads, &frame)).ok()) return status;
    frame->next = run.deleted.front();
  } else {
    base.freeFrame = run.deleted.front();
  }
  base.lastFree = run.deleted.back();
  if (!(status = frameAt(sq->sqd, run.after, &reads, &frame)).ok()) return status;
  frame->prev = run.before;
  if (run.before != 0) {
    if (!(status = frameAt(sq->sqd, run.before, &reads, &frame)).ok()) return status;
    // A committed frame is never linked to a staged one before the commit:
    // that link waits for the commit, like every post's.
    frame->next = run.afterStaged ? 0 : run.after;
  } else {
    base.beginFrame = run.after;
  }
  trim->linkFrom = run.afterStaged ? run.before : committed.lastFrame;
  for (const auto& [at, changed] : reads.now) {
    SquishFrameChange other;
    other.at = at;
    std::memcpy(other.was, reads.was[at].data(), kFrameHeaderSize);
    other.now = changed;
    trim->others.push_back(other);
  }
  trim->count = count;
  trim->skip = run.skip;
  trim->deleted = std::move(run.deleted);

  // Frame headers that overlap would be saved in an undo record no recovery
  // accepts: a base whose index names them is damaged.
  std::vector<uint64_t> order = changeOrder(*trim);
  for (size_t i = 1; i < order.size(); i++)
    if ((order[i] >> 32) < (order[i - 1] >> 32) + kFrameHeaderSize)
      return damaged(*sq, "the frames at byte " + decimal(order[i - 1] >> 32) + " and byte " + decimal(order[i] >> 32) +
                              " overlap");
  base.numMsg -= count;
  base.highMsg = base.numMsg;
  return {};
}

namespace {

// Index records moved per read and write: bounded memory, few calls.
constexpr uint32_t kBlockRecords = 16384;  // 192 KiB
// Bytes of undo record gathered before each write.
constexpr size_t kUndoChunkBytes = size_t(kBlockRecords) * kIndexRecordSize;

// FNV-1a carried on over more bytes, as recordChecksum computes it at once.
uint32_t checksumOn(uint32_t h, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

// Writes out gathered bytes of the undo record and carries its checksum on.
struct UndoWriter {
  const File* sqd = nullptr;
  uint64_t at = 0;
  uint32_t sum = 2166136261u;
  std::vector<uint8_t> chunk;
};

Status flushUndo(UndoWriter* w) {
  w->sum = checksumOn(w->sum, w->chunk.data(), w->chunk.size());
  Status status = writeAt(*w->sqd, w->chunk.data(), w->chunk.size(), w->at);
  w->at += w->chunk.size();
  w->chunk.clear();
  return status;
}

}  // namespace

Status squishWriteUndo(const SquishArea& sq, const SquishTrim& trim, uint64_t at) {
  const SquishBase& committed = sq.committed;
  uint32_t saved = committed.numMsg - trim.skip;
  std::vector<uint64_t> order = changeOrder(trim);
  uint64_t bodyLength = kUndoFramesOffset + uint64_t(order.size()) * kUndoFrameEntrySize + kUndoIndexHeadSize +
                        uint64_t(saved) * kIndexRecordSize;
  if (bodyLength > 0xFFFFFFFFu - kRecoveryFrameSize)
    return failure(StatusCode::noSpace, sq.sqd.path, "the undo record of the trim would pass 4 GiB");
  // The head and the fixed part, each changed frame header as read and as
  // the trim writes it, then the old index streamed, then the tail.
  const uint8_t* magic = recoveryMagic(RecoveryType::squishUndo);
  UndoWriter w;
  w.sqd = &sq.sqd;
  w.at = at;
  w.chunk.assign(magic, magic + kRecoveryMagicSize);
  appendU32(&w.chunk, uint32_t(bodyLength));
  w.chunk.resize(w.chunk.size() + kBaseHeaderSize);
  encodeBase(committed, w.chunk.data() + kRecoveryHeadSize + kUndoHeaderOffset);
  appendU32(&w.chunk, sq.pending.endFrame);
  appendU32(&w.chunk, uint32_t(order.size()));
  SpanReader frames = committedFrames(sq);
  Status status;
  for (size_t i = 0; status.ok() && i < order.size(); i++) {
    Change change;
    if (!(status = changeAt(trim, order[i], &frames, &change)).ok()) break;
    appendU32(&w.chunk, change.at);
    w.chunk.insert(w.chunk.end(), change.was, change.was + kFrameHeaderSize);
    w.chunk.insert(w.chunk.end(), change.now, change.now + kFrameHeaderSize);
    if (w.chunk.size() >= kUndoChunkBytes) status = flushUndo(&w);
  }
  frames = SpanReader{};
  appendU32(&w.chunk, trim.skip);
  appendU32(&w.chunk, saved);
  if (status.ok()) status = flushUndo(&w);
  std::vector<uint8_t>& block = w.chunk;
  for (uint32_t k = trim.skip; status.ok() && k < committed.numMsg;) {
    uint32_t n = std::min(kBlockRecords, committed.numMsg - k);
    block.resize(size_t(n) * kIndexRecordSize);
    status = readAt(sq.sqi, block.data(), block.size(), uint64_t(k) * kIndexRecordSize);
    if (status.ok()) status = flushUndo(&w);
    k += n;
  }
  if (!status.ok()) return status;
  appendU32(&w.chunk, w.sum);
  appendU32(&w.chunk, uint32_t(bodyLength));
  w.chunk.insert(w.chunk.end(), magic, magic + kRecoveryMagicSize);
  return writeAt(sq.sqd, w.chunk.data(), w.chunk.size(), w.at);
}

Status squishApplyTrim(const SquishArea& sq, const SquishTrim& trim) {
  // One write per frame header, in rising order: a write spanning several
  // would let a torn write free a frame the chain still reaches before the
  // frame before it is relinked. The freed frames' headers are read again
  // in large reads; only the writes go one by one.
  std::vector<uint64_t> order = changeOrder(trim);
  SpanReader frames = committedFrames(sq);
  Status status;
  for (size_t i = 0; status.ok() && i < order.size(); i++) {
    Change change;
    status = changeAt(trim, order[i], &frames, &change);
    if (status.ok()) status = writeAt(sq.sqd, change.now, kFrameHeaderSize, change.at);
  }
  frames = SpanReader{};
  // The kept records move down over the deleted ones, block by block from
  // the front: each block is read before anything is written over it. The
  // post's own records follow them.
  const uint32_t numMsg = sq.committed.numMsg;
  std::vector<uint8_t> block;
  for (uint32_t k = trim.skip + trim.count; status.ok() && k < numMsg;) {
    uint32_t n = std::min(kBlockRecords, numMsg - k);
    block.resize(size_t(n) * kIndexRecordSize);
    status = readAt(sq.sqi, block.data(), block.size(), uint64_t(k) * kIndexRecordSize);
    if (k + n == numMsg) block.insert(block.end(), sq.index.begin(), sq.index.end());
    if (status.ok()) status = writeAt(sq.sqi, block.data(), block.size(), uint64_t(k - trim.count) * kIndexRecordSize);
    k += n;
  }
  if (status.ok() && trim.skip + trim.count >= numMsg)
    status = writeAt(sq.sqi, sq.index.data(), sq.index.size(), uint64_t(numMsg - trim.count) * kIndexRecordSize);
  return status;
}

SquishUndoSaved squishUndoSaved(const std::vector<uint8_t>& body) {
  SquishUndoSaved saved;
  const uint8_t* r = body.data();
  uint32_t frames = readU32(r + kUndoFrameCountOffset);
  size_t at = kUndoFramesOffset;
  for (uint32_t i = 0; i < frames; i++, at += kUndoFrameEntrySize)
    saved.frames.push_back({readU32(r + at + kUndoFrameAtOffset), r + at + kUndoFrameOldOffset});
  saved.indexFrom = readU32(r + at);
  saved.indexCount = readU32(r + at + 4);
  saved.index = r + at + kUndoIndexHeadSize;
  return saved;
}

namespace {

// Why a whole undo record in our framing may not be applied to these files;
// empty when it may. It must name the header on disk, be laid out exactly,
// follow the post's frames, and every offset in it must match the files.
Status undoProblem(const File& sqd, const SquishUndo& undo, const uint8_t* header, std::string* problem) {
  const std::vector<uint8_t>& body = undo.body;
  const std::string where = "the undo record at " + byteAt(undo.start);
  problem->clear();
  if (body.size() < kUndoFramesOffset + kUndoIndexHeadSize) {
    *problem = where + " is too short";
    return {};
  }
  if (std::memcmp(body.data() + kUndoHeaderOffset, header, kBaseHeaderSize) != 0) {
    // The post that wrote it committed (its frames end where the header's
    // do): a leftover the next lock cuts, not another base's record.
    if (readU32(body.data() + kUndoPostEndOffset) == readU32(header + kBaseEndFrameOffset)) return {};
    *problem = where + " belongs to another state of the base header";
    return {};
  }
  SquishBase old;
  decodeBase(body.data() + kUndoHeaderOffset, &old);
  uint64_t frames = readU32(body.data() + kUndoFrameCountOffset);
  uint64_t indexHead = kUndoFramesOffset + frames * kUndoFrameEntrySize;
  if (indexHead + kUndoIndexHeadSize > body.size()) {
    *problem = where + " is laid out wrongly";
    return {};
  }
  uint32_t indexFrom = readU32(body.data() + indexHead), indexCount = readU32(body.data() + indexHead + 4);
  if (indexHead + kUndoIndexHeadSize + uint64_t(indexCount) * kIndexRecordSize != body.size()) {
    *problem = where + " is laid out wrongly";
    return {};
  }
  if (uint64_t(indexFrom) + indexCount != old.numMsg || indexCount == 0) {
    *problem = where + " saves index records " + decimal(indexFrom) + " to " +
               decimal(uint64_t(indexFrom) + indexCount) + ", not up to the " + decimal(old.numMsg) +
               " messages the header counts";
    return {};
  }
  // The post's frames run from end_frame to where the record says they end,
  // and the record (after the post's link record, if any) starts there: a
  // record inside a message text never passes for one.
  uint32_t postEnd = readU32(body.data() + kUndoPostEndOffset);
  uint64_t linkRecord = kLinkBodySize + kRecoveryFrameSize;
  if (postEnd <= old.endFrame || (undo.start != postEnd && undo.start != postEnd + linkRecord)) {
    *problem = where + " does not follow the frames of a post at " + byteAt(old.endFrame);
    return {};
  }
  for (uint64_t frame = old.endFrame; frame < postEnd;) {
    SquishFrame f;
    Status status = frame + kFrameHeaderSize <= postEnd ? readFrame(sqd, uint32_t(frame), &f) : Status{};
    if (!status.ok()) return status;
    if (frame + kFrameHeaderSize > postEnd || f.id != kFrameSignature ||
        frame + kFrameHeaderSize + f.frameLength > postEnd) {
      *problem = where + " does not follow the frames of a post: none whole at " + byteAt(frame);
      return {};
    }
    frame += kFrameHeaderSize + uint64_t(f.frameLength);
  }
  // Each saved frame lies among the frames, after the one before, and holds
  // now, byte by byte, what the trim found there or would write there.
  uint64_t next = kBaseHeaderSize;
  for (uint64_t i = 0; i < frames; i++) {
    const uint8_t* entry = body.data() + kUndoFramesOffset + i * kUndoFrameEntrySize;
    uint32_t offset = readU32(entry + kUndoFrameAtOffset);
    if (offset < next || uint64_t(offset) + kFrameHeaderSize > postEnd) {
      *problem = where + " saves a frame header at " + byteAt(offset) + ", outside the frames or out of order";
      return {};
    }
    uint8_t now[kFrameHeaderSize];
    Status status = readAt(sqd, now, sizeof now, offset);
    if (!status.ok()) return status;
    for (uint32_t b = 0; b < kFrameHeaderSize; b++)
      if (now[b] != entry[kUndoFrameOldOffset + b] && now[b] != entry[kUndoFrameNewOffset + b]) {
        *problem = where + " saves a frame header at " + byteAt(offset) + " that the frame there does not match";
        return {};
      }
    next = uint64_t(offset) + kFrameHeaderSize;
  }
  return {};
}

// Writes back the bytes an accepted undo record saved: each frame header
// where it was, then the old index records.
Status putBackSaved(const File& sqd, const File& sqi, const std::vector<uint8_t>& body) {
  SquishUndoSaved saved = squishUndoSaved(body);
  Status status;
  for (size_t i = 0; status.ok() && i < saved.frames.size(); i++)
    status = writeAt(sqd, saved.frames[i].second, kFrameHeaderSize, saved.frames[i].first);
  if (status.ok())
    status = writeAt(sqi, saved.index, size_t(saved.indexCount) * kIndexRecordSize,
                     uint64_t(saved.indexFrom) * kIndexRecordSize);
  return status;
}

}  // namespace

Status findSquishUndo(const File& sqd, SquishUndo* undo) {
  *undo = SquishUndo{};
  uint64_t size = 0;
  Status status = fileSize(sqd, &size);
  if (!status.ok() || size < kBaseHeaderSize + kRecoveryFrameSize) return status;
  uint8_t header[kBaseHeaderSize];
  status = readAt(sqd, header, sizeof header, 0);
  if (!status.ok()) return status;
  uint32_t maxBody = uint32_t(std::min<uint64_t>(size - kBaseHeaderSize, 0xFFFFFFFFu - kRecoveryFrameSize));
  FoundRecord record;
  status = findRecoveryRecordEndingAt(sqd, size, RecoveryType::squishUndo, maxBody, &record);
  if (!status.ok() || !record.found) return status;
  undo->found = true;
  undo->start = record.start;
  undo->body = std::move(record.body);
  status = undoProblem(sqd, *undo, header, &undo->problem);
  // A committed post's record names the header before it: never applied.
  undo->committed = undo->problem.empty() && undo->body.size() >= kBaseHeaderSize &&
                    std::memcmp(undo->body.data() + kUndoHeaderOffset, header, kBaseHeaderSize) != 0;
  return status;
}

bool squishUndoPending(const File& sqd) {
  SquishUndo undo;
  // A read that fails here is met again under the lock, which reports it.
  return !findSquishUndo(sqd, &undo).ok() || undo.applies();
}

Status squishUndoTrim(const File& sqd, const File& sqi) {
  SquishUndo undo;
  Status status = findSquishUndo(sqd, &undo);
  if (!status.ok() || !undo.applies()) return status;
  status = putBackSaved(sqd, sqi, undo.body);
  if (status.ok()) status = syncFile(sqd);
  if (status.ok()) status = syncFile(sqi);
  return status;
}
