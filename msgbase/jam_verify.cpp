// What damage means in a JAM base, judged the same way by check (every
// index record) and by the check before an append (the last few records).
//
// Damage is what makes a message unreadable or an append unsafe: the fixed
// header, whole index records, a header where its record points, with its
// number, its subfields and its text inside the files. The CRCs of the
// to-name and the MSGID only speed up readers' searches, and tossers are
// known to write them wrong (crashmail on 64-bit systems); a wrong CRC is a
// note for check and never blocks a post.
//
// An append continues the numbering of the .jdx and puts its bytes after
// the ends of the files, so it depends on the fixed header, on the .jdx
// holding whole records, and on the messages at the end of the index being
// where and what their records say: a base that fails there is refused
// before anything is written, with the reason, and nothing is cut. Damage
// further back is check's to find; looking for it would make every post
// read the whole base.
#include <cstring>
#include <string>

#include "msgbase/jam_records.h"
#include "msgbase/jam_verify.h"
#include "platform/platform.h"

using namespace jam;

namespace {

std::string subfieldData(const std::vector<JamSubfield>& subfields, uint16_t id, bool* found) {
  *found = false;
  for (const JamSubfield& field : subfields)
    if (field.id == id) {
      *found = true;
      return field.data;
    }
  return "";
}

// Reads the message under index position k. Empty when it reads whole,
// else what is wrong with it.
std::string readWhole(const JamArea& jam, uint32_t k, JamRawMessage* out, bool* present) {
  *present = false;
  if (!readIndexRecord(jam.jdx, k, &out->record).ok()) return "cannot read its index record";
  if (out->record.hdrOffset == kIndexNone) return "";
  int64_t jhrSize = fileSizeOr(jam.jhr, 0);
  int64_t jdtSize = fileSizeOr(jam.jdt, 0);
  uint32_t at = out->record.hdrOffset;
  if (at < kFixedHeaderSize || uint64_t(at) + kMessageHeaderSize > uint64_t(jhrSize))
    return "its index record points at byte " + decimal(at) + ", outside the message headers of the .jhr";
  if (!readMessageHeader(jam.jhr, at, &out->header).ok()) return "cannot read its header at byte " + decimal(at);
  if (std::memcmp(out->header.signature, kSignature, 4) != 0)
    return "no header starts at byte " + decimal(at) +
           " (no signature there): its index record holds no message header";
  *present = true;
  uint64_t subfieldsAt = uint64_t(at) + kMessageHeaderSize;
  if (subfieldsAt + out->header.subfieldLen > uint64_t(jhrSize))
    return "its header at byte " + decimal(at) + " gives " + decimal(out->header.subfieldLen) +
           " bytes of header fields, which run past the end of the .jhr";
  std::vector<uint8_t> block(out->header.subfieldLen);
  if (!readAt(jam.jhr, block.data(), block.size(), subfieldsAt).ok()) return "cannot read its subfields";
  if (!decodeSubfields(block.data(), block.size(), &out->subfields))
    return "a header field runs past the " + decimal(out->header.subfieldLen) + " bytes its header at byte " +
           decimal(at) + " gives them";
  if (uint64_t(out->header.txtOffset) + out->header.txtLen > uint64_t(jdtSize))
    return "its text (" + decimal(out->header.txtLen) + " bytes at byte " + decimal(out->header.txtOffset) +
           ") runs past the end of the .jdt";
  out->text.resize(out->header.txtLen);
  if (!readAt(jam.jdt, out->text.data(), out->text.size(), out->header.txtOffset).ok()) return "cannot read its text";
  return "";
}

// The header's fields against its place in the index.
std::string headerProblem(const JamFixedHeader& fixed, uint32_t k, const JamRawMessage& raw) {
  const JamMessageHeader& h = raw.header;
  if (h.revision != kRevision)
    return "its header is of revision " + decimal(h.revision) + ", not " + decimal(kRevision);
  if (h.messageNumber != uint64_t(fixed.baseMsgNum) + k)
    return "its index record points at the header of message " + decimal(h.messageNumber) + ", another message";
  return "";
}

Status damaged(const File& file, const std::string& problem) {
  return failure(StatusCode::corrupt, file.path, problem + "; the base is damaged, nothing was written");
}

}  // namespace

std::string jamFixedProblem(const JamFixedHeader& fixed) {
  if (std::memcmp(fixed.raw + kFixedSignatureOffset, kSignature, sizeof kSignature) != 0)
    return "the .jhr does not start with the JAM signature";
  if (fixed.baseMsgNum == 0) return "the header gives 0 as the number of the first message";
  return "";
}

std::string jamMessageProblem(const JamArea& jam, const JamFixedHeader& fixed, uint32_t k, JamRawMessage* out,
                              bool* present) {
  std::string problem = readWhole(jam, k, out, present);
  if (problem.empty() && *present) problem = headerProblem(fixed, k, *out);
  return problem;
}

Status verifyJamTail(const JamArea& jam, const JamFixedHeader& fixed, const JamIndexShape& shape) {
  for (const File* file : {&jam.jhr, &jam.jdt, &jam.jdx})
    if (!isWritable(*file))
      return failure(StatusCode::invalid, file->path, "cannot be opened for writing; nothing was written");
  std::string problem = jamFixedProblem(fixed);
  if (!problem.empty()) return damaged(jam.jhr, problem);
  if (shape.fragment != 0)
    return damaged(jam.jdx, "the index ends in " + decimal(shape.fragment) + " bytes of a partial record");
  if (uint64_t(fixed.baseMsgNum) + shape.records > 0xFFFFFFFFu)
    return damaged(jam.jdx, "the index holds more records than there are message numbers from the first (" +
                                decimal(fixed.baseMsgNum) + ")");
  uint32_t first = shape.records > kJamTailVerified ? shape.records - kJamTailVerified : 0;
  for (uint32_t k = first; k < shape.records; k++) {
    JamRawMessage raw;
    bool present = false;
    problem = jamMessageProblem(jam, fixed, k, &raw, &present);
    if (!problem.empty())
      return damaged(jam.jhr, "message " + decimal(uint64_t(fixed.baseMsgNum) + k) + ": " + problem);
  }
  return {};
}

std::vector<std::string> jamCrcNotes(uint32_t number, const JamRawMessage& raw) {
  std::vector<std::string> notes;
  bool found = false;
  std::string receiver = subfieldData(raw.subfields, kReceiverName, &found);
  uint32_t toCrc = found ? jamCrc(receiver) : kNoCrc;
  std::string which = "message " + decimal(number) + ": ";
  if (raw.record.toCrc != toCrc)
    notes.push_back(which + "its index record's to-name CRC " + hexWord(raw.record.toCrc) +
                    " does not match the name (" + hexWord(toCrc) +
                    "; written so by some tossers); readers that search by name may miss it");
  std::string msgid = subfieldData(raw.subfields, kMsgid, &found);
  if (found && raw.header.msgidCrc != jamCrc(msgid))
    notes.push_back(which + "its header's MSGID CRC " + hexWord(raw.header.msgidCrc) + " does not match the MSGID (" +
                    hexWord(jamCrc(msgid)) +
                    "; written so by some tossers); readers that search for replies may miss it");
  return notes;
}
