// JAM bases: listing and reading messages, and the structural check.
// Reading takes no lock and numbers messages by the .jdx, as every JAM
// reader does: an append writes its index records only after the headers
// and texts they name are stored, and changes nothing they reach.
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/jam_records.h"
#include "msgbase/jam_verify.h"
#include "platform/platform.h"

using namespace jam;

namespace {

Status loadIndexed(const JamArea& jam, JamFixedHeader* fixed, JamIndexShape* shape) {
  Status status = readFixedHeader(jam.jhr, fixed);
  if (status.ok()) status = indexShape(jam, shape);
  return status;
}

// The furthest bytes the index reaches in the .jhr and the .jdt.
struct Reach {
  uint64_t jhrEnd = kFixedHeaderSize;
  uint64_t jdtEnd = 0;
};

void extend(Reach* reach, const JamRawMessage& raw) {
  uint64_t headerEnd = uint64_t(raw.record.hdrOffset) + kMessageHeaderSize + raw.header.subfieldLen;
  uint64_t textEnd = uint64_t(raw.header.txtOffset) + raw.header.txtLen;
  if (headerEnd > reach->jhrEnd) reach->jhrEnd = headerEnd;
  if (textEnd > reach->jdtEnd) reach->jdtEnd = textEnd;
}

}  // namespace

Status jamList(Area* area, std::vector<uint32_t>* numbers) {
  const JamArea& jam = *static_cast<const JamArea*>(area->impl);
  numbers->clear();
  JamFixedHeader fixed;
  JamIndexShape shape;
  Status status = loadIndexed(jam, &fixed, &shape);
  if (!status.ok()) return status;
  for (uint32_t k = 0; k < shape.records; k++) {
    JamIndexRecord record;
    JamMessageHeader header;
    status = readIndexRecord(jam.jdx, k, &record);
    if (status.ok() && record.hdrOffset == kIndexNone) continue;
    if (status.ok()) status = readMessageHeader(jam.jhr, record.hdrOffset, &header);
    if (!status.ok()) return status;
    if (!(header.attribute & kMsgDeleted)) numbers->push_back(fixed.baseMsgNum + k);
  }
  return {};
}

Status jamRead(Area* area, uint32_t number, StoredMessage* out) {
  const JamArea& jam = *static_cast<const JamArea*>(area->impl);
  JamFixedHeader fixed;
  JamIndexShape shape;
  Status status = loadIndexed(jam, &fixed, &shape);
  if (!status.ok()) return status;
  uint32_t base = fixed.baseMsgNum;
  if (number < base || number - base >= shape.records)
    return failure(StatusCode::notFound, jam.jhr.path,
                   "no message " + decimal(number) + " (the base holds " + decimal(base) + ".." +
                       decimal(uint64_t(base) + shape.records - 1) + ")");
  JamRawMessage raw;
  bool present = false;
  std::string problem = jamMessageProblem(jam, fixed, number - base, &raw, &present);
  if (problem.empty() && (!present || (raw.header.attribute & kMsgDeleted)))
    return failure(StatusCode::notFound, jam.jhr.path, "message " + decimal(number) + " is deleted");
  if (!problem.empty())
    return failure(StatusCode::corrupt, jam.jhr.path, "message " + decimal(number) + ": " + problem);
  jamToStored(raw.header, raw.subfields, raw.text, out);
  out->number = number;
  return {};
}

// Independent of the writer: the fixed header, every index record against
// its header (signature, revision, number), the subfields, the text ranges
// and ActiveMsgs. Wrong CRCs are notes (jamNotes), not problems. An append looks at the end of the index only
// (verifyJamTail), judging each message the same way.
std::vector<std::string> jamCheck(Area* area) {
  const JamArea& jam = *static_cast<const JamArea*>(area->impl);
  JamFixedHeader fixed;
  JamIndexShape shape;
  Status status = loadIndexed(jam, &fixed, &shape);
  if (!status.ok()) return {"cannot read the base: " + status.reason};
  std::string problem = jamFixedProblem(fixed);
  if (!problem.empty()) return {problem};

  std::vector<std::string> problems;
  // A post cut short in its index is completed by the next lock from its
  // commit record: its records and the counts are notes until then.
  JamCommitFinding commit;
  (void)findJamCommit(jam, &commit);  // unreadable: judged as if there were none
  bool unfinished = commit.state == JamCommitState::unfinished;
  uint32_t settledRecords = unfinished ? commit.commit.first : shape.records;
  if (shape.fragment != 0 && !unfinished)
    problems.push_back("the index ends in " + decimal(shape.fragment) + " bytes of a partial record");
  uint32_t active = 0;
  for (uint32_t k = 0; k < settledRecords && k < shape.records; k++) {
    JamRawMessage raw;
    bool present = false;
    problem = jamMessageProblem(jam, fixed, k, &raw, &present);
    if (!problem.empty())
      problems.push_back("message " + decimal(uint64_t(fixed.baseMsgNum) + k) + ": " + problem);
    else if (present && !(raw.header.attribute & kMsgDeleted))
      active++;
  }
  if (active != fixed.activeMsgs && !unfinished)
    problems.push_back("the header counts " + decimal(fixed.activeMsgs) + " active messages, the index holds " +
                       decimal(active));
  // The headers of a post cut short before its index are the record's to settle.
  if (commit.state != JamCommitState::unfinished && commit.state != JamCommitState::unindexed) {
    problem = jamUnindexedTailProblem(jam, shape);
    if (!problem.empty()) problems.push_back(problem);
  }
  return problems;
}

std::vector<std::string> jamNotes(Area* area) {
  const JamArea& jam = *static_cast<const JamArea*>(area->impl);
  std::vector<std::string> notes;
  std::string pending = jamPendingCommit(jam);
  for (const std::string& note : {pending, jamForeignCommit(jam)})
    if (!note.empty()) notes.push_back(note);
  JamFixedHeader fixed;
  JamIndexShape shape;
  // The bytes of an interrupted post are the next lock's to settle.
  if (!pending.empty() || !loadIndexed(jam, &fixed, &shape).ok()) return notes;
  Reach reach;
  for (uint32_t k = 0; k < shape.records; k++) {
    JamRawMessage raw;
    bool present = false;
    if (!jamMessageProblem(jam, fixed, k, &raw, &present).empty() || !present) continue;
    extend(&reach, raw);
    for (const std::string& note : jamCrcNotes(uint32_t(fixed.baseMsgNum + k), raw)) notes.push_back(note);
  }
  uint64_t jhrSize = uint64_t(fileSizeOr(jam.jhr, 0)), jdtSize = uint64_t(fileSizeOr(jam.jdt, 0));
  uint64_t beyond =
      (jhrSize > reach.jhrEnd ? jhrSize - reach.jhrEnd : 0) + (jdtSize > reach.jdtEnd ? jdtSize - reach.jdtEnd : 0);
  if (beyond > 0)
    notes.push_back(decimal(beyond) +
                    " bytes after the last message that no index record reaches (an interrupted post); "
                    "a pack reclaims them");
  return notes;
}
