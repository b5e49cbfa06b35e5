// Reading a Squish base for its repair. Every step reads; none decides what
// to keep. The frames of the .sqd are found by walking them from byte 256
// by their lengths; where that walk breaks, the next frame signature with a
// length that fits the file starts it again, and a frame the index or the
// chain names starts it there too (a damaged unused frame may run over a
// message the index still reaches). A frame whose signature alone is
// damaged still counts when its length leads exactly to the next frame.
#include "msgbase/squish_repair_scan.h"

#include <algorithm>
#include <cstring>

using namespace squish;

namespace {

constexpr size_t kWindowSize = size_t(1) << 20;

}  // namespace

Status SqdWindow::read(void* data, size_t size, uint64_t offset) {
  if (offset >= at && offset + size <= at + bytes.size()) {
    std::memcpy(data, bytes.data() + (offset - at), size);
    return {};
  }
  uint64_t end = uint64_t(viewSizeOr(*view, 0));
  if (size > kWindowSize || offset + size > end) return viewRead(*view, data, size, offset);
  // A quarter of the window lies before the offset, for the walk back
  // along the chain.
  at = offset - std::min<uint64_t>(offset, kWindowSize / 4);
  bytes.resize(size_t(std::min<uint64_t>(kWindowSize, end - at)));
  Status status = viewRead(*view, bytes.data(), bytes.size(), at);
  if (!status.ok()) {
    bytes.clear();
    return status;
  }
  std::memcpy(data, bytes.data() + (offset - at), size);
  return {};
}

Status SqdWindow::frame(uint64_t offset, SquishFrame* frame) {
  uint8_t header[kFrameHeaderSize];
  Status status = read(header, sizeof header, offset);
  if (status.ok()) decodeFrame(header, frame);
  return status;
}

namespace {

bool fits(uint64_t at, const SquishFrame& frame, uint64_t limit) {
  return at + kFrameHeaderSize + uint64_t(frame.frameLength) <= limit;
}

// The lengths of a frame that can hold a message, whatever its signature
// and its msg_length say (those two are mended).
bool messageShape(const SquishFrame& frame) {
  return (frame.type == kFrameTypeNormal || frame.type == kFrameTypeUpdate) && frame.frameLength >= kHeaderRecordSize &&
         frame.ctrlLength <= frame.frameLength - uint32_t(kHeaderRecordSize);
}

bool msgLengthSane(const SquishFrame& frame) {
  return frame.msgLength <= frame.frameLength && frame.msgLength >= uint32_t(kHeaderRecordSize) + frame.ctrlLength;
}

Status readFrameAt(SqdWindow& sqd, uint64_t at, uint64_t size, SquishFrame* frame, bool* read) {
  *read = at >= kBaseHeaderSize && at + kFrameHeaderSize <= size;
  if (!*read) return {};
  return sqd.frame(uint32_t(at), frame);
}

// A frame named at `at` (by the index or a chain link) that may hold a
// message, read straight from the file.
Status namedMessage(SqdWindow& sqd, uint64_t size, uint32_t at, bool* is) {
  SquishFrame frame;
  Status status = readFrameAt(sqd, at, size, &frame, is);
  if (status.ok() && *is) *is = messageShape(frame) && fits(at, frame, size);
  return status;
}

// The frames a chain reaches from `start`, read straight from the file, so
// that a link into a frame the walk by lengths would miss is seen too.
Status chainNames(SqdWindow& sqd, uint64_t size, uint32_t start, bool forward, std::set<uint32_t>* named) {
  std::set<uint32_t> seen;
  for (uint32_t at = start; at != 0 && seen.insert(at).second;) {
    bool is = false;
    Status status = namedMessage(sqd, size, at, &is);
    if (!status.ok()) return status;
    if (!is) break;
    named->insert(at);
    SquishFrame frame;
    status = sqd.frame(at, &frame);
    if (!status.ok()) return status;
    at = forward ? frame.next : frame.prev;
  }
  return {};
}

// The first offset after `from` where a frame with its signature and a
// length that fits the file starts; `limit` when none does.
Status nextSignature(SqdWindow& sqd, uint64_t from, uint64_t limit, uint64_t* found) {
  const uint8_t sig[4] = {uint8_t(kFrameSignature), uint8_t(kFrameSignature >> 8), uint8_t(kFrameSignature >> 16),
                          uint8_t(kFrameSignature >> 24)};
  constexpr uint64_t kChunk = 64 << 10;
  std::vector<uint8_t> bytes;
  for (uint64_t p = from; p + kFrameHeaderSize <= limit; p += kChunk) {
    uint64_t size = std::min<uint64_t>(kChunk + 3, limit - p);
    bytes.resize(size_t(size));
    Status status = sqd.read(bytes.data(), bytes.size(), p);
    if (!status.ok()) return status;
    for (size_t i = 0; i + 4 <= bytes.size() && i < kChunk; i++) {
      if (std::memcmp(bytes.data() + i, sig, 4) != 0) continue;
      SquishFrame frame;
      bool read = false;
      status = readFrameAt(sqd, p + i, limit, &frame, &read);
      if (!status.ok()) return status;
      if (read && fits(p + i, frame, limit)) {
        *found = p + i;
        return {};
      }
    }
  }
  *found = limit;
  return {};
}

// A frame without its signature counts when its length leads exactly to the
// next frame or to the end of the file.
Status signatureAloneDamaged(SqdWindow& sqd, uint64_t at, const SquishFrame& frame, uint64_t size, bool* is) {
  *is = false;
  if (frame.type > kFrameTypeUpdate || !fits(at, frame, size)) return {};
  uint64_t next = at + kFrameHeaderSize + frame.frameLength;
  if (next == size) {
    *is = true;
    return {};
  }
  SquishFrame following;
  bool read = false;
  Status status = readFrameAt(sqd, next, size, &following, &read);
  *is = status.ok() && read && following.id == kFrameSignature && fits(next, following, size);
  return status;
}

// Walks the frames from byte 256. `named` are offsets the index or a chain
// names that may hold a message: a frame that would run over one of them
// ends before it, unless it is named as a message too (then the two overlap
// and the repair cannot tell which is right).
Status tileFrames(SqdWindow& sqd, const std::set<uint32_t>& named, SquishEvidence* ev) {
  uint64_t size = ev->sqdSize;
  uint64_t at = kBaseHeaderSize;
  while (at + kFrameHeaderSize <= size) {
    auto forced = named.upper_bound(uint32_t(at));
    uint64_t nextNamed = forced == named.end() ? size : *forced;
    SquishFrame frame;
    Status status = sqd.frame(uint32_t(at), &frame);
    if (!status.ok()) return status;
    bool tile = frame.id == kFrameSignature && fits(at, frame, size);
    bool damagedSignature = false;
    if (!tile) {
      status = signatureAloneDamaged(sqd, at, frame, size, &damagedSignature);
      if (!status.ok()) return status;
      tile = damagedSignature || (named.count(uint32_t(at)) && messageShape(frame) && fits(at, frame, size));
      damagedSignature = tile;
    }
    if (!tile) {
      uint64_t next = 0;
      status = nextSignature(sqd, at + 1, size, &next);
      if (!status.ok()) return status;
      next = std::min(next, nextNamed);
      ev->gaps.push_back({at, next});
      at = next;
      continue;
    }
    uint64_t end = at + kFrameHeaderSize + frame.frameLength;
    if (nextNamed < end) {
      if (messageShape(frame) && named.count(uint32_t(at))) {
        ev->conflicts.push_back("the message frames at byte " + decimal(at) + " and byte " + decimal(nextNamed) +
                                " overlap; which one holds the message cannot be told");
        ev->tiles[uint32_t(at)] = frame;
        at = end;
        continue;
      }
      // An unused frame, or one without a readable shape, that runs over a
      // named message: it ends where the message starts.
      if (nextNamed - at >= kFrameHeaderSize) {
        frame.frameLength = uint32_t(nextNamed - at - kFrameHeaderSize);
        ev->tiles[uint32_t(at)] = frame;
        ev->shortened[uint32_t(at)] = uint32_t(nextNamed);
        if (damagedSignature) ev->signatureDamaged.insert(uint32_t(at));
      } else {
        ev->gaps.push_back({at, nextNamed});
      }
      at = nextNamed;
      continue;
    }
    ev->tiles[uint32_t(at)] = frame;
    if (damagedSignature) ev->signatureDamaged.insert(uint32_t(at));
    at = end;
  }
  if (at < size) ev->gaps.push_back({at, size});
  ev->tilesEnd = kBaseHeaderSize;
  if (!ev->tiles.empty()) {
    const auto& last = *ev->tiles.rbegin();
    ev->tilesEnd = last.first + kFrameHeaderSize + uint64_t(last.second.frameLength);
  }
  return {};
}

// msg_length from what the frame holds: up to its last byte that is not
// zero, and the NUL after it when there is room (readers stop at the first
// NUL or at the length, whichever comes first).
Status mendedMsgLength(SqdWindow& sqd, uint32_t at, const SquishFrame& frame, uint32_t* length) {
  std::vector<uint8_t> data(frame.frameLength);
  Status status = sqd.read(data.data(), data.size(), uint64_t(at) + kFrameHeaderSize);
  if (!status.ok()) return status;
  size_t used = data.size();
  while (used > 0 && data[used - 1] == 0) used--;
  if (used < data.size()) used++;
  *length = std::max<uint32_t>(uint32_t(used), uint32_t(kHeaderRecordSize) + frame.ctrlLength);
  return {};
}

// Every tile that holds a whole message, with its signature and msg_length
// mended where only they are damaged.
Status findMessages(SqdWindow& sqd, SquishEvidence* ev) {
  for (const auto& [at, stored] : ev->tiles) {
    if (!messageShape(stored) || ev->shortened.count(at)) continue;
    bool damaged = ev->signatureDamaged.count(at) > 0;
    if (damaged && stored.type != kFrameTypeNormal) continue;
    SquishFrame frame = stored;
    frame.id = kFrameSignature;
    if (!msgLengthSane(frame)) {
      Status status = mendedMsgLength(sqd, at, stored, &frame.msgLength);
      if (!status.ok()) return status;
    }
    ev->messages[at] = frame;
  }
  return {};
}

// With the header lost, the chain starts at the message that links back to
// nothing and ends at the one that links on to nothing (the first and the
// last such in the file), unless the header still names whole messages.
void walkChains(SquishEvidence* ev) {
  uint32_t begin = ev->base.beginFrame, last = ev->base.lastFrame;
  if (ev->headerLost) {
    bool keepBegin = ev->messages.count(begin) > 0, keepLast = ev->messages.count(last) > 0;
    for (const auto& [at, frame] : ev->messages) {
      const SquishFrame& stored = ev->tiles.at(at);
      if (!keepBegin && stored.prev == 0) {
        begin = at;
        keepBegin = true;
      }
      if (!keepLast && stored.next == 0) last = at;
    }
  }
  std::set<uint32_t> seen;
  for (uint32_t at = begin; at != 0 && ev->messages.count(at) && seen.insert(at).second;) {
    ev->forward.push_back(at);
    if (at == last) break;
    at = ev->tiles[at].next;
  }
  seen.clear();
  for (uint32_t at = last; at != 0 && ev->messages.count(at) && seen.insert(at).second;) {
    ev->backward.push_back(at);
    at = ev->tiles[at].prev;
  }
  std::reverse(ev->backward.begin(), ev->backward.end());
}

// The frames the free chain reaches, as far as it can be walked.
std::set<uint32_t> freeChainFrames(const SquishEvidence& ev) {
  std::set<uint32_t> out;
  for (uint32_t at = ev.base.freeFrame; at != 0 && ev.tiles.count(at) && out.insert(at).second;)
    at = ev.tiles.at(at).next;
  return out;
}

Status readIndexRecords(const ViewFile& sqi, bool sqiMissing, std::vector<SquishIndexRecord>* records) {
  uint64_t held = sqiMissing ? 0 : uint64_t(viewSizeOr(sqi, 0)) / kIndexRecordSize;
  std::vector<uint8_t> bytes(size_t(held) * kIndexRecordSize);
  if (held > 0) {
    Status status = viewRead(sqi, bytes.data(), bytes.size(), 0);
    if (!status.ok()) return status;
  }
  records->resize(size_t(held));
  for (size_t k = 0; k < held; k++) decodeIndex(bytes.data() + k * kIndexRecordSize, &(*records)[k]);
  return {};
}

// The records the header counts name stored messages. Records past them are
// an append that never committed, unless they name a message frame within
// the committed frames that no free chain holds (a header whose count was
// lost); when the header itself is lost every record counts.
void indexEvidence(const std::vector<SquishIndexRecord>& records, SquishEvidence* ev) {
  uint64_t counted = ev->headerLost ? records.size() : std::min<uint64_t>(records.size(), ev->base.numMsg);
  std::set<uint32_t> freed = freeChainFrames(*ev);
  for (size_t k = 0; k < records.size(); k++) {
    uint32_t at = records[k].offset;
    auto message = ev->messages.find(at);
    bool whole = message != ev->messages.end() && !ev->records.count(at);
    if (k < counted) {
      if (!whole) ev->badIndexPositions.push_back(uint32_t(k + 1));
    } else {
      whole = whole && message->second.type == kFrameTypeNormal && !freed.count(at) &&
              uint64_t(at) + kFrameHeaderSize + message->second.frameLength <= ev->committedEnd;
    }
    if (!whole) continue;
    ev->index.push_back(at);
    ev->records[at] = records[k];
  }
}

}  // namespace

Status scanSquishBase(const SquishView& view, bool sqiMissing, SqdWindow* window, SquishEvidence* ev) {
  SqdWindow& sqd = *window;
  sqd.view = &view.sqd;
  Status status = readBase(*view.sqd.file, &ev->base);
  if (!status.ok())
    return failure(StatusCode::corrupt, view.sqd.file->path, "holds no base header; nothing can be saved from it");
  if (!view.sqd.over.empty()) {
    uint8_t bytes[kBaseHeaderSize];
    status = sqd.read(bytes, sizeof bytes, 0);
    if (!status.ok()) return status;
    decodeBase(bytes, &ev->base);
  }
  ev->sqdSize = uint64_t(viewSizeOr(view.sqd, 0));
  const SquishBase& base = ev->base;
  ev->headerLost = base.len != kBaseHeaderSize || base.szSqhdr != kFrameHeaderSize || base.endFrame < kBaseHeaderSize;
  bool endSane = !ev->headerLost && base.endFrame <= ev->sqdSize;
  ev->committedEnd = endSane ? base.endFrame : ev->sqdSize;

  std::vector<SquishIndexRecord> records;
  status = readIndexRecords(view.sqi, sqiMissing, &records);
  if (!status.ok()) return status;

  // Offsets the index and the header name that may hold a message; the
  // frames are walked so that none of them is run over.
  std::set<uint32_t> named;
  std::vector<uint32_t> candidates = {base.beginFrame, base.lastFrame};
  for (const SquishIndexRecord& record : records) candidates.push_back(record.offset);
  for (uint32_t at : candidates) {
    bool is = false;
    status = namedMessage(sqd, ev->sqdSize, at, &is);
    if (!status.ok()) return status;
    if (is) named.insert(at);
  }
  status = chainNames(sqd, ev->sqdSize, base.beginFrame, true, &named);
  if (status.ok()) status = chainNames(sqd, ev->sqdSize, base.lastFrame, false, &named);
  if (status.ok()) status = tileFrames(sqd, named, ev);
  if (status.ok()) status = findMessages(sqd, ev);
  if (!status.ok()) return status;
  walkChains(ev);
  indexEvidence(records, ev);
  return {};
}
