// Settling a JAM post that a crash cut short.
//
// A post writes, in this order (jam.cpp): its texts and, after them, its
// commit record at the end of the .jdt (sync); its headers, each marked
// deleted, at the end of the .jhr (sync); its index records (sync); then
// the deleted marks cleared and the fixed header with ActiveMsgs and
// ModCounter raised (sync); then the record is cut. A post too big for its
// buffers writes batches of headers the same way, each behind a record that
// names everything staged so far. So at every point the base is what the
// JAM document allows: headers one after another, every header no index
// record names marked deleted.
//
// The record is the proof that the bytes past the base's old ends are ours.
// It is taken only when it ends the .jdt, its framing holds, and the state
// it names agrees with every file: the BaseMsgNum, the fixed header's
// counters before (or after) the post, the file sizes it allows, every
// index record it names within its own header region, and no message the
// index named before the post reaching into that region. Then:
//   - no index record of the post was written: the post is invisible, and
//     its headers and texts are cut back to the old ends;
//   - some were, perhaps a partial record or zeros after them (a file system
//     that grew the file before its data reached the disk): the index is
//     written whole from the record, the marks cleared and the fixed header
//     counted, as the commit would have;
//   - the post is stored and only the record is left: the record goes.
// A record that disagrees in anything is left alone, and check says so.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/jam_records.h"
#include "msgbase/recovery_record.h"
#include "platform/platform.h"

using namespace jam;

namespace {

// A post's record holds one index record per message; this bounds what a
// damaged length field can make us read.
constexpr uint32_t kMaxCommitBody = kCommitBodyHeadSize + 8u * 1024 * 1024;

bool decodeCommit(const std::vector<uint8_t>& body, JamCommit* c) {
  if (body.size() < kCommitBodyHeadSize || (body.size() - kCommitBodyHeadSize) % kIndexRecordSize != 0) return false;
  const uint8_t* p = body.data();
  c->baseMsgNum = readU32(p + kCommitBaseMsgNumOffset);
  c->oldModCounter = readU32(p + kCommitOldModCounterOffset);
  c->oldActiveMsgs = readU32(p + kCommitOldActiveOffset);
  c->first = readU32(p + kCommitFirstOffset);
  c->count = readU32(p + kCommitCountOffset);
  c->active = readU32(p + kCommitActiveOffset);
  c->jhrStart = readU32(p + kCommitJhrStartOffset);
  c->jhrEnd = readU32(p + kCommitJhrEndOffset);
  c->jdtStart = readU32(p + kCommitJdtStartOffset);
  c->recordAt = readU32(p + kCommitRecordAtOffset);
  c->records.assign(body.begin() + kCommitBodyHeadSize, body.end());
  return uint64_t(c->count) * kIndexRecordSize == c->records.size();
}

uint32_t headerAt(const JamCommit& c, uint32_t i) { return readU32(&c.records[i * kIndexRecordSize] + 4); }

struct Sizes {
  uint64_t jhr = 0, jdt = 0, jdx = 0;
};

// The message the index named last before the post must end before the
// post's region, in both files: otherwise the region is not ours alone.
// Looks back a bounded number of records, as the append check does.
std::string overlapsNamed(const JamArea& jam, const JamCommit& c) {
  uint32_t stop = c.first > kJamTailVerified ? c.first - kJamTailVerified : 0;
  for (uint32_t k = c.first; k > stop; k--) {
    JamIndexRecord record;
    if (!readIndexRecord(jam.jdx, k - 1, &record).ok()) return "its index cannot be read";
    if (record.hdrOffset == kIndexNone) continue;
    JamMessageHeader header;
    if (!readMessageHeader(jam.jhr, record.hdrOffset, &header).ok()) return "a header the index names cannot be read";
    if (uint64_t(record.hdrOffset) + kMessageHeaderSize + header.subfieldLen > c.jhrStart)
      return "message " + decimal(uint64_t(c.baseMsgNum) + k - 1) + " of the index lies in the region it names";
    if (uint64_t(header.txtOffset) + header.txtLen > c.jdtStart)
      return "the text of message " + decimal(uint64_t(c.baseMsgNum) + k - 1) + " lies in the region it names";
    return "";
  }
  return "";
}

// Every whole header in [from, to) of the .jhr is marked deleted, as the
// post staged them; a header cut short may end the range.
bool stagedHeadersOnly(const JamArea& jam, uint64_t from, uint64_t to) {
  while (from + kMessageHeaderSize <= to) {
    JamMessageHeader header;
    if (!readMessageHeader(jam.jhr, uint32_t(from), &header).ok()) return false;
    if (std::memcmp(header.signature, kSignature, 4) != 0 || !(header.attribute & kMsgDeleted)) return false;
    from += kMessageHeaderSize + header.subfieldLen;
  }
  return true;
}

// The post's headers as the record lays them out: the first at jhrStart,
// each where the one before ends, the last ending at jhrEnd, their texts one
// after another from jdtStart up to the record, each with its number and
// the receiver CRC of its index record. Headers a power cut took from the
// end of the .jhr are not there to compare.
std::string stagedLayout(const JamArea& jam, const JamCommit& c, uint64_t jhrSize) {
  for (uint32_t i = 0; i < c.count; i++) {
    uint32_t at = headerAt(c, i);
    if (at < c.jhrStart || uint64_t(at) + kMessageHeaderSize > c.jhrEnd || (i > 0 && at <= headerAt(c, i - 1)))
      return "its index record " + decimal(i) + " points outside its header region";
  }
  if (headerAt(c, 0) != c.jhrStart) return "its first header is not where its header region starts";
  uint64_t text = c.jdtStart;
  for (uint32_t i = 0; i < c.count; i++) {
    uint32_t at = headerAt(c, i);
    JamMessageHeader header;
    if (uint64_t(at) + kMessageHeaderSize > jhrSize) return "";
    if (!readMessageHeader(jam.jhr, at, &header).ok()) return "its headers cannot be read";
    uint64_t end = uint64_t(at) + kMessageHeaderSize + header.subfieldLen;
    if (std::memcmp(header.signature, kSignature, 4) != 0) return "no header of its at byte " + decimal(at);
    if (end > jhrSize) return "";
    std::vector<uint8_t> block(header.subfieldLen);
    std::vector<JamSubfield> subfields;
    if (!readAt(jam.jhr, block.data(), block.size(), uint64_t(at) + kMessageHeaderSize).ok() ||
        !decodeSubfields(block.data(), block.size(), &subfields))
      return "the header at byte " + decimal(at) + " cannot be read whole";
    uint32_t toCrc = kNoCrc;
    for (const JamSubfield& field : subfields)
      if (field.id == kReceiverName) toCrc = jamCrc(field.data);
    uint64_t next = i + 1 < c.count ? headerAt(c, i + 1) : c.jhrEnd;
    if (header.messageNumber != uint64_t(c.baseMsgNum) + c.first + i || header.txtOffset != text ||
        readU32(&c.records[i * kIndexRecordSize]) != toCrc || end != next)
      return "the header at byte " + decimal(at) + " is not the one its index record " + decimal(i) + " describes";
    text += header.txtLen;
    if (i + 1 == c.count && text != c.recordAt) return "its texts do not end where it starts";
  }
  return "";
}

// The state check; empty when the record belongs to the base as it is.
std::string disagreement(const JamArea& jam, const JamCommit& c, uint64_t foundAt, const Sizes& size,
                         const JamFixedHeader& fixed, bool* counted) {
  if (c.recordAt != foundAt)
    return "it says it starts at byte " + decimal(c.recordAt) + ", it starts at " + decimal(foundAt);
  if (c.count == 0 || c.active != c.count) return "it names no message, or counts one of its messages deleted";
  if (c.jdtStart > c.recordAt) return "its texts would end before they start";
  if (c.jhrStart < kFixedHeaderSize || c.jhrStart > c.jhrEnd) return "its header region lies outside the .jhr";
  if (c.baseMsgNum != fixed.baseMsgNum) return "it is for BaseMsgNum " + decimal(c.baseMsgNum);
  bool before = fixed.modCounter == c.oldModCounter && fixed.activeMsgs == c.oldActiveMsgs;
  bool after = fixed.modCounter == uint32_t(c.oldModCounter + c.count) &&
               fixed.activeMsgs == uint32_t(c.oldActiveMsgs + c.active);
  if (!before && !after) return "the fixed header's ModCounter and ActiveMsgs are neither those before nor after it";
  *counted = after && !before;
  if (size.jhr < c.jhrStart || size.jhr > c.jhrEnd)
    return "the .jhr is " + decimal(size.jhr) + " bytes, outside its region " + decimal(c.jhrStart) + ".." +
           decimal(c.jhrEnd);
  uint64_t firstByte = uint64_t(c.first) * kIndexRecordSize;
  if (size.jdx < firstByte || size.jdx > firstByte + c.records.size())
    return "the .jdx is " + decimal(size.jdx) + " bytes, outside its records";
  std::string problem = stagedLayout(jam, c, size.jhr);
  return problem.empty() ? overlapsNamed(jam, c) : problem;
}

// How far the .jdx holds the post's records: each byte as the record says or
// zero (grown but not written). False when anything else is there.
bool indexWritten(const JamArea& jam, const JamCommit& c, uint64_t jdxSize, bool* whole) {
  uint64_t firstByte = uint64_t(c.first) * kIndexRecordSize;
  std::vector<uint8_t> written(jdxSize - firstByte);
  if (!written.empty() && !readAt(jam.jdx, written.data(), written.size(), firstByte).ok()) return false;
  *whole = written.size() == c.records.size();
  for (size_t i = 0; i < written.size(); i++) {
    if (written[i] == c.records[i]) continue;
    if (written[i] != 0) return false;
    *whole = false;
  }
  return true;
}

// Whether every header of the post is whole where its record says, with its
// number, and whether any still carries the deleted mark.
std::string headersOfPost(const JamArea& jam, const JamCommit& c, uint64_t jhrSize, bool* marked) {
  *marked = false;
  if (jhrSize != c.jhrEnd) return "the .jhr does not hold all of its headers";
  for (uint32_t i = 0; i < c.count; i++) {
    JamMessageHeader header;
    uint32_t at = headerAt(c, i);
    if (!readMessageHeader(jam.jhr, at, &header).ok() || std::memcmp(header.signature, kSignature, 4) != 0 ||
        uint64_t(at) + kMessageHeaderSize + header.subfieldLen > c.jhrEnd ||
        header.messageNumber != uint64_t(c.baseMsgNum) + c.first + i)
      return "no header of its message " + decimal(uint64_t(c.baseMsgNum) + c.first + i) + " at byte " + decimal(at);
    if (header.attribute & kMsgDeleted) *marked = true;
  }
  return "";
}

}  // namespace

Status clearDeletedMarks(const File& jhr, uint64_t start, uint64_t end, const std::vector<uint8_t>& records) {
  std::vector<uint8_t> block;
  size_t count = records.size() / kIndexRecordSize, i = 0;
  for (uint64_t from = start; from < end; from += kJamHeaderBufferSize) {
    uint64_t to = std::min<uint64_t>(end, from + kJamHeaderBufferSize);
    block.resize(to - from);
    Status status = readAt(jhr, block.data(), block.size(), from);
    if (!status.ok()) return status;
    for (; i < count; i++) {
      uint64_t mark = uint64_t(readU32(&records[i * kIndexRecordSize] + kIndexHdrOffsetOffset)) + kMsgDeletedByteOffset;
      if (mark >= to) break;
      block[mark - from] &= 0x7F;
    }
    status = writeAt(jhr, block.data(), block.size(), from);
    if (!status.ok()) return status;
  }
  return {};
}

std::vector<uint8_t> encodeJamCommit(const JamCommit& c) {
  std::vector<uint8_t> body;
  body.reserve(kCommitBodyHeadSize + c.records.size());
  for (uint32_t v : {c.baseMsgNum, c.oldModCounter, c.oldActiveMsgs, c.first, c.count, c.active, c.jhrStart, c.jhrEnd,
                     c.jdtStart, c.recordAt})
    appendU32(&body, v);
  body.insert(body.end(), c.records.begin(), c.records.end());
  return encodeRecoveryRecord(RecoveryType::jamCommit, body);
}

Status findJamCommit(const JamArea& jam, JamCommitFinding* out) {
  *out = JamCommitFinding{};
  Sizes size;
  Status status = fileSize(jam.jdt, &size.jdt);
  if (status.ok()) status = fileSize(jam.jhr, &size.jhr);
  if (status.ok()) status = fileSize(jam.jdx, &size.jdx);
  FoundRecord found;
  if (status.ok())
    status = findRecoveryRecordEndingAt(jam.jdt, size.jdt, RecoveryType::jamCommit, kMaxCommitBody, &found);
  if (!status.ok() || !found.found) return status;
  JamFixedHeader fixed;
  status = readFixedHeader(jam.jhr, &fixed);
  if (!status.ok()) return status;
  JamCommit& c = out->commit;
  out->state = JamCommitState::mismatch;
  if (!decodeCommit(found.body, &c)) {
    out->why = "its count does not fit its length";
    return {};
  }
  bool counted = false, whole = false, marked = false;
  out->why = disagreement(jam, c, found.start, size, fixed, &counted);
  if (!out->why.empty()) return {};
  if (!indexWritten(jam, c, size.jdx, &whole)) {
    out->why = "the .jdx holds other records where its records go";
    return {};
  }
  if (size.jdx == uint64_t(c.first) * kIndexRecordSize) {
    if (counted)
      out->why = "the fixed header counts a post of which no index record was written";
    else if (!stagedHeadersOnly(jam, c.jhrStart, size.jhr))
      out->why = "its header region holds a header not marked deleted";
    else
      out->state = JamCommitState::unindexed;
    return {};
  }
  out->why = headersOfPost(jam, c, size.jhr, &marked);
  if (out->why.empty()) out->state = whole && counted && !marked ? JamCommitState::stored : JamCommitState::unfinished;
  return {};
}

Status jamRollForward(JamArea* jam, JamIndexShape* shape) {
  JamCommitFinding finding;
  Status status = findJamCommit(*jam, &finding);
  const JamCommit& c = finding.commit;
  if (status.ok() && finding.state == JamCommitState::unindexed) {
    // Headers first, the record last: a cut that stops halfway leaves the
    // record to prove the rest.
    status = truncateFile(jam->jhr, c.jhrStart);
    if (status.ok()) status = syncFile(jam->jhr);
    if (status.ok()) status = truncateFile(jam->jdt, c.jdtStart);
    if (status.ok()) status = syncFile(jam->jdt);
  } else if (status.ok() && finding.state == JamCommitState::unfinished) {
    JamFixedHeader fixed;
    status = readFixedHeader(jam->jhr, &fixed);
    bool counted = fixed.modCounter != c.oldModCounter || fixed.activeMsgs != c.oldActiveMsgs;
    if (status.ok())
      status = writeAt(jam->jdx, c.records.data(), c.records.size(), uint64_t(c.first) * kIndexRecordSize);
    if (status.ok()) status = syncFile(jam->jdx);
    if (status.ok()) status = clearDeletedMarks(jam->jhr, c.jhrStart, c.jhrEnd, c.records);
    if (status.ok() && !counted) {
      fixed.activeMsgs += c.active;
      fixed.modCounter += c.count;
      uint8_t bytes[kFixedHeaderSize];
      encodeFixedHeader(fixed, bytes);
      status = writeAt(jam->jhr, bytes, sizeof bytes, 0);
    }
    if (status.ok()) status = syncFile(jam->jhr);
    if (status.ok()) status = truncateFile(jam->jdt, c.recordAt);
  } else if (status.ok() && finding.state == JamCommitState::stored) {
    status = truncateFile(jam->jdt, c.recordAt);
  }
  if (status.ok()) status = indexShape(*jam, shape);
  return status;
}

std::string jamPendingCommit(const JamArea& jam) {
  JamCommitFinding finding;
  if (!findJamCommit(jam, &finding).ok()) return "";
  const JamCommit& c = finding.commit;
  std::string messages = decimal(c.count) + (c.count == 1 ? " message" : " messages");
  switch (finding.state) {
    case JamCommitState::unfinished:
      return "an interrupted post will be completed by the next post or repair (" + messages + " from number " +
             decimal(uint64_t(c.baseMsgNum) + c.first) + ")";
    case JamCommitState::unindexed:
      return "an interrupted post left " + messages +
             " that no index record names, marked deleted; the next post or repair removes them";
    case JamCommitState::stored:
      return "the commit record of a stored post is left at the end of the .jdt; the next post or repair removes it";
    default: return "";
  }
}

std::string jamForeignCommit(const JamArea& jam) {
  JamCommitFinding finding;
  if (!findJamCommit(jam, &finding).ok() || finding.state != JamCommitState::mismatch) return "";
  return "a commit record at the end of the .jdt does not belong to this base as it is (" + finding.why +
         "); it is left alone";
}
