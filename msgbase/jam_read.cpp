// JAM bases: listing and reading messages, and the structural check.
// Reading takes no lock: it follows the committed extent, and an append
// changes nothing inside it except the fixed header, in one write.
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/jam_records.h"
#include "platform/platform.h"

using namespace jam;

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

struct Committed {
  JamFixedHeader fixed;
  JamExtent extent;
};

Status loadCommitted(const JamArea& jam, Committed* out) {
  Status status = readFixedHeader(jam.jhr, &out->fixed);
  if (status) status = committedExtent(jam, out->fixed, &out->extent);
  return status;
}

// A message's header, subfields and text, read as stored.
struct RawMessage {
  JamIndexRecord record;
  JamMessageHeader header;
  std::vector<JamSubfield> subfields;
  std::string text;
};

// Reads the message under index position k. Empty when it reads whole,
// else what is wrong with it.
std::string readRaw(const JamArea& jam, uint32_t k, RawMessage* out, bool* present) {
  *present = false;
  if (!readIndexRecord(jam.jdx, k, &out->record)) return "cannot read its index record";
  if (out->record.hdrOffset == kIndexNone) return "";
  int64_t jhrSize = fileSizeOr(jam.jhr, 0);
  int64_t jdtSize = fileSizeOr(jam.jdt, 0);
  uint32_t at = out->record.hdrOffset;
  if (at < kFixedHeaderSize || uint64_t(at) + kMessageHeaderSize > uint64_t(jhrSize))
    return "points at " + num(at) + ", outside the message headers of the .jhr";
  if (!readMessageHeader(jam.jhr, at, &out->header)) return "cannot read its header at " + num(at);
  if (std::memcmp(out->header.signature, kSignature, 4) != 0) return "header at " + num(at) + " has no signature";
  *present = true;
  uint64_t subfieldsAt = uint64_t(at) + kMessageHeaderSize;
  if (subfieldsAt + out->header.subfieldLen > uint64_t(jhrSize))
    return "SubfieldLen " + num(out->header.subfieldLen) + " runs past the end of the .jhr";
  std::vector<uint8_t> block(out->header.subfieldLen);
  if (!readAt(jam.jhr, block.data(), block.size(), subfieldsAt)) return "cannot read its subfields";
  if (!decodeSubfields(block.data(), block.size(), &out->subfields))
    return "a subfield runs past SubfieldLen " + num(out->header.subfieldLen);
  if (uint64_t(out->header.txtOffset) + out->header.txtLen > uint64_t(jdtSize))
    return "text " + num(out->header.txtOffset) + "+" + num(out->header.txtLen) + " runs past the end of the .jdt";
  out->text.resize(out->header.txtLen);
  if (!readAt(jam.jdt, out->text.data(), out->text.size(), out->header.txtOffset)) return "cannot read its text";
  return "";
}

std::string subfieldData(const std::vector<JamSubfield>& subfields, uint16_t id, bool* found) {
  *found = false;
  for (const JamSubfield& field : subfields)
    if (field.id == id) {
      *found = true;
      return field.data;
    }
  return "";
}

}  // namespace

Status jamList(Area* area, std::vector<uint32_t>* numbers) {
  const JamArea& jam = *static_cast<const JamArea*>(area->impl);
  numbers->clear();
  Committed committed;
  Status status = loadCommitted(jam, &committed);
  if (!status) return status;
  for (uint32_t k = 0; k < committed.extent.records; k++) {
    JamIndexRecord record;
    JamMessageHeader header;
    status = readIndexRecord(jam.jdx, k, &record);
    if (status && record.hdrOffset == kIndexNone) continue;
    if (status) status = readMessageHeader(jam.jhr, record.hdrOffset, &header);
    if (!status) return status;
    if (!(header.attribute & kMsgDeleted)) numbers->push_back(committed.fixed.baseMsgNum + k);
  }
  return {};
}

Status jamRead(Area* area, uint32_t number, StoredMessage* out) {
  const JamArea& jam = *static_cast<const JamArea*>(area->impl);
  Committed committed;
  Status status = loadCommitted(jam, &committed);
  if (!status) return status;
  uint32_t base = committed.fixed.baseMsgNum;
  if (number < base || number - base >= committed.extent.records)
    return failure(StatusCode::notFound, jam.jhr.path,
                   "no message " + num(number) + " (the base holds " + num(base) + ".." +
                       num(uint64_t(base) + committed.extent.records - 1) + ")");
  RawMessage raw;
  bool present = false;
  std::string problem = readRaw(jam, number - base, &raw, &present);
  if (problem.empty() && (!present || (raw.header.attribute & kMsgDeleted)))
    return failure(StatusCode::notFound, jam.jhr.path, "message " + num(number) + " is deleted");
  if (!problem.empty()) return failure(StatusCode::corrupt, jam.jhr.path, "message " + num(number) + ": " + problem);
  jamToStored(raw.header, raw.subfields, raw.text, out);
  out->number = number;
  return {};
}

// Independent of the writer: the fixed header, every committed index record
// against its header (signature, revision, number, receiver CRC), the
// subfields, the text ranges and ActiveMsgs.
std::vector<std::string> jamCheck(Area* area) {
  const JamArea& jam = *static_cast<const JamArea*>(area->impl);
  std::vector<std::string> problems;
  Committed committed;
  Status status = readFixedHeader(jam.jhr, &committed.fixed);
  if (!status) return {"cannot read the fixed header: " + status.reason};
  const JamFixedHeader& fixed = committed.fixed;
  if (std::memcmp(fixed.raw, kSignature, 4) != 0) problems.push_back("fixed header has no JAM signature");
  if (fixed.baseMsgNum == 0) problems.push_back("BaseMsgNum is 0");
  if (!problems.empty()) return problems;
  status = committedExtent(jam, fixed, &committed.extent);
  if (!status) return {status.reason};

  uint32_t active = 0;
  for (uint32_t k = 0; k < committed.extent.records; k++) {
    std::string which = "message " + num(uint64_t(fixed.baseMsgNum) + k);
    RawMessage raw;
    bool present = false;
    std::string problem = readRaw(jam, k, &raw, &present);
    if (!problem.empty()) {
      problems.push_back(which + ": " + problem);
      continue;
    }
    if (!present) continue;
    const JamMessageHeader& h = raw.header;
    if (h.revision != kRevision) problems.push_back(which + ": revision " + num(h.revision));
    if (h.messageNumber != fixed.baseMsgNum + k)
      problems.push_back(which + ": header says MessageNumber " + num(h.messageNumber));
    bool found = false;
    std::string receiver = subfieldData(raw.subfields, kReceiverName, &found);
    uint32_t toCrc = found ? jamCrc(receiver) : kNoCrc;
    if (raw.record.toCrc != toCrc)
      problems.push_back(which + ": index CRC " + hex(raw.record.toCrc) + ", the receiver gives " + hex(toCrc));
    std::string msgid = subfieldData(raw.subfields, kMsgid, &found);
    if (found && h.msgidCrc != jamCrc(msgid))
      problems.push_back(which + ": MSGIDcrc " + hex(h.msgidCrc) + ", the MSGID gives " + hex(jamCrc(msgid)));
    if (!(h.attribute & kMsgDeleted)) active++;
  }
  if (active != fixed.activeMsgs)
    problems.push_back("ActiveMsgs " + num(fixed.activeMsgs) + ", the index holds " + num(active) +
                       " active messages");
  return problems;
}

std::vector<std::string> jamNotes(Area* area) {
  const JamArea& jam = *static_cast<const JamArea*>(area->impl);
  Committed committed;
  if (!loadCommitted(jam, &committed)) return {};
  const JamExtent& extent = committed.extent;
  uint64_t beyond = uint64_t(fileSizeOr(jam.jdx, 0)) - uint64_t(extent.records) * kIndexRecordSize;
  beyond += uint64_t(fileSizeOr(jam.jhr, 0)) > extent.jhrEnd ? uint64_t(fileSizeOr(jam.jhr, 0)) - extent.jhrEnd : 0;
  beyond += uint64_t(fileSizeOr(jam.jdt, 0)) > extent.jdtEnd ? uint64_t(fileSizeOr(jam.jdt, 0)) - extent.jdtEnd : 0;
  if (beyond == 0) return {};
  return {num(beyond) + " bytes past the committed messages, left by an interrupted append; the next post removes them"};
}
