// Repairing a JAM base under the lock a post takes.
//
// The .jdx decides what is stored, as it does for every JAM reader: record k
// is message BaseMsgNum+k, and a message is stored when its record names a
// whole header (signature, subfields inside the .jhr) that is not marked
// deleted. Repair plans from evidence a reader can reach: the fixed header,
// the index records, and every whole header a walk of the .jhr finds (one
// after another from byte 1024, picking up again at the next signature after
// bytes that hold none). The steps, in order:
//   1. open the files (regular files only) and take the lock; a commit an
//      interrupted post left is finished first (jamRollForward), or in a dry
//      run only reported;
//   2. gather the evidence;
//   3. the number of the first message: kept while the headers agree with
//      it, else taken from what most headers say;
//   4. the index: mended record by record, with the records of headers it
//      lost put back at its end, or rebuilt from the headers not marked
//      deleted when it was lost;
//   5. the fields of the kept headers: MessageNumber, revision, CRCs, the
//      text range;
//   6. ActiveMsgs counted again, ModCounter raised.
// Records are never removed from the middle (that would renumber every
// message after them); a record that names no whole header and whose header
// cannot be found becomes a "no message" record. Headers and texts are never
// moved or cut; a header no record names that is not marked deleted gets a
// record only where it carries the next number, else it is left as it is
// and reported. Where the evidence allows two answers, repair stops before
// changing anything and says why.
//
// Order of the writes: header fields, then the index, then the fixed header,
// each synced; a repair cut short leaves a base the next run plans from again
// and finishes.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "msgbase/jam_records.h"
#include "msgbase/repair.h"

using namespace jam;

namespace {

// A whole header found in the .jhr.
struct FoundHeader {
  uint32_t at = 0;
  uint32_t end = 0;  // first byte after its subfields
  JamMessageHeader header{};
  uint32_t toCrc = kNoCrc;     // the index CRC its receiver gives
  uint32_t msgidCrc = kNoCrc;  // what its MSGIDcrc should hold (as stored when it has no MSGID)
  bool deleted() const { return header.attribute & kMsgDeleted; }
};

struct Evidence {
  JamFixedHeader fixed{};
  std::vector<uint8_t> jhr;  // the whole .jhr
  uint64_t jdtSize = 0;
  std::vector<JamIndexRecord> records;      // the whole records of the .jdx
  uint32_t fragment = 0;                    // bytes of a partial record after them
  std::map<uint32_t, FoundHeader> headers;  // every whole header the walk found, by offset
};

// The header at `at` in the .jhr bytes, when it is whole.
bool headerAt(const std::vector<uint8_t>& jhr, uint64_t at, FoundHeader* out) {
  if (at < kFixedHeaderSize || at + kMessageHeaderSize > jhr.size() || at > 0xFFFFFFFFu) return false;
  const uint8_t* p = jhr.data() + at;
  if (std::memcmp(p, kSignature, sizeof kSignature) != 0) return false;
  decodeMessageHeader(p, &out->header);
  uint64_t end = at + kMessageHeaderSize + out->header.subfieldLen;
  std::vector<JamSubfield> subfields;
  if (end > jhr.size() || !decodeSubfields(p + kMessageHeaderSize, out->header.subfieldLen, &subfields)) return false;
  out->at = uint32_t(at);
  out->end = uint32_t(end);
  out->toCrc = kNoCrc;
  out->msgidCrc = out->header.msgidCrc;
  for (const JamSubfield& field : subfields) {
    if (field.id == kReceiverName) out->toCrc = jamCrc(field.data);
    if (field.id == kMsgid) out->msgidCrc = jamCrc(field.data);
  }
  return true;
}

// Headers one after another from the fixed header, as writers append them;
// after bytes that hold no header, the walk goes on at the next signature
// that starts a whole one.
void walkHeaders(Evidence* e) {
  uint64_t at = kFixedHeaderSize;
  while (at + kMessageHeaderSize <= e->jhr.size()) {
    FoundHeader found;
    if (headerAt(e->jhr, at, &found)) {
      e->headers[found.at] = found;
      at = found.end;
      continue;
    }
    for (at++; at + kMessageHeaderSize <= e->jhr.size(); at++)
      if (e->jhr[at] == 'J' && headerAt(e->jhr, at, &found)) break;
  }
}

Status gather(const JamArea& jam, bool indexLost, Evidence* e) {
  uint64_t jhrSize = 0, jdxSize = 0;
  Status status = fileSize(jam.jhr, &jhrSize);
  if (status.ok()) status = fileSize(jam.jdt, &e->jdtSize);
  if (status.ok() && !indexLost) status = fileSize(jam.jdx, &jdxSize);
  if (!status.ok()) return status;
  if (jhrSize < kFixedHeaderSize)
    return failure(StatusCode::corrupt, jam.jhr.path, "holds no fixed header; nothing can be saved from it");
  if (jhrSize > 0xFFFFFFFFu || jdxSize / kIndexRecordSize > 0xFFFFFFFFu)
    return failure(StatusCode::corrupt, jam.jhr.path, "is larger than JAM's offsets reach; nothing was repaired");
  e->jhr.resize(jhrSize);
  status = readAt(jam.jhr, e->jhr.data(), e->jhr.size(), 0);
  if (!status.ok()) return status;
  decodeFixedHeader(e->jhr.data(), &e->fixed);
  std::vector<uint8_t> index(jdxSize - jdxSize % kIndexRecordSize);
  if (!index.empty()) status = readAt(jam.jdx, index.data(), index.size(), 0);
  if (!status.ok()) return status;
  e->fragment = uint32_t(jdxSize % kIndexRecordSize);
  e->records.resize(index.size() / kIndexRecordSize);
  for (size_t k = 0; k < e->records.size(); k++) decodeIndex(index.data() + k * kIndexRecordSize, &e->records[k]);
  walkHeaders(e);
  return {};
}

bool fits(uint64_t base, uint64_t records) { return base != 0 && base + (records ? records - 1 : 0) <= 0xFFFFFFFFu; }

// Step 3 for a mended index: the number of record 0. Each record naming a
// whole header votes for the number its header implies; the fixed header's
// number stands unless it cannot number the index or most votes go to one
// other number.
uint32_t planBase(const Evidence& e, RepairPlan* plan) {
  uint32_t have = e.fixed.baseMsgNum;
  std::map<uint32_t, size_t> votes;
  size_t cast = 0;
  for (size_t k = 0; k < e.records.size(); k++) {
    auto found = e.headers.find(e.records[k].hdrOffset);
    if (found == e.headers.end() || found->second.header.messageNumber <= k) continue;
    uint32_t implied = uint32_t(found->second.header.messageNumber - k);
    if (!fits(implied, e.records.size())) continue;
    votes[implied]++;
    cast++;
  }
  uint32_t best = have;
  size_t bestVotes = 0;
  for (const auto& [base, count] : votes)
    if (count > bestVotes) best = base, bestVotes = count;
  bool haveFits = fits(have, e.records.size());
  uint32_t want = have;
  if (haveFits && best != have && bestVotes >= 2 && bestVotes * 2 > cast &&
      bestVotes > (votes.count(have) ? votes.at(have) : 0))
    want = best;
  else if (!haveFits)
    want = bestVotes > 0 ? best : 1;
  if (want != have)
    plan->actions.push_back("the number of the first message was " + decimal(have) + "; set to " + decimal(want) +
                            ", the number the message headers give");
  return want;
}

// The headers a record may be pointed at again for number n: whole, not
// marked deleted, carrying n, and named by no record.
std::vector<uint32_t> unnamedCarrying(const Evidence& e, const std::set<uint32_t>& named, uint64_t n) {
  std::vector<uint32_t> out;
  for (const auto& [at, found] : e.headers)
    if (found.header.messageNumber == n && !found.deleted() && !named.count(at)) out.push_back(at);
  return out;
}

// Step 4, mending: every record that names a whole header carrying its
// number keeps it. A record that names another message's header (one that
// a record with the right number names too), or no whole header at all, is
// pointed at the header carrying its number that no record names; when
// there is none it becomes a "no message" record, and when there are
// several the repair cannot choose and stops. A whole header named by one
// record only stays with it whatever number it carries (step 5 mends the
// number).
Status mendIndex(const JamArea& jam, const Evidence& e, uint32_t base, std::vector<JamIndexRecord>* index,
                 RepairPlan* plan) {
  *index = e.records;
  std::map<uint32_t, std::vector<size_t>> namedBy;  // header offset -> records naming it
  for (size_t k = 0; k < e.records.size(); k++)
    if (e.headers.count(e.records[k].hdrOffset)) namedBy[e.records[k].hdrOffset].push_back(k);
  std::set<uint32_t> named;
  std::vector<size_t> wrong;
  for (const auto& [at, records] : namedBy) {
    uint64_t carries = e.headers.at(at).header.messageNumber;
    size_t owner = records.front();
    for (size_t k : records)
      if (base + k == carries) owner = k;
    named.insert(at);
    for (size_t k : records)
      if (k != owner) wrong.push_back(k);
  }
  for (size_t k = 0; k < e.records.size(); k++)
    if (e.records[k].hdrOffset != kIndexNone && !e.headers.count(e.records[k].hdrOffset)) wrong.push_back(k);
  std::sort(wrong.begin(), wrong.end());
  for (size_t k : wrong) {
    std::string which = "message " + decimal(base + k);
    uint32_t pointed = e.records[k].hdrOffset;
    std::vector<uint32_t> candidates = unnamedCarrying(e, named, base + k);
    if (candidates.size() > 1)
      return failure(StatusCode::corrupt, jam.jhr.path,
                     which + ": its index record names no header of its own, and the .jhr holds " +
                         decimal(candidates.size()) + " headers carrying its number (at bytes " +
                         decimal(candidates[0]) + " and " + decimal(candidates[1]) +
                         "); cannot tell which is stored, so nothing was repaired");
    if (candidates.size() == 1) {
      (*index)[k] = {e.headers.at(candidates[0]).toCrc, candidates[0]};
      named.insert(candidates[0]);
      plan->actions.push_back(which + ": its index record pointed at byte " + decimal(pointed) +
                              "; pointed at its own header at byte " + decimal(candidates[0]) + " again");
    } else if (e.headers.count(pointed)) {
      (*index)[k] = {kIndexNone, kIndexNone};
      plan->actions.push_back(which + ": its index record pointed at the header of message " +
                              decimal(e.headers.at(pointed).header.messageNumber) +
                              ", which stays under that number; its own header is not in the .jhr, so the number "
                              "now holds no message");
    } else {
      (*index)[k] = {kIndexNone, kIndexNone};
      plan->lost.push_back(which + ": its index record points at byte " + decimal(pointed) +
                           ", where no whole header is; it cannot be saved (its number now holds no message)");
    }
  }
  if (e.fragment != 0)
    plan->actions.push_back("cut a partial index record at the end (" + decimal(e.fragment) + " bytes)");
  return {};
}

// Step 4, rebuilding a lost index: every whole header not marked deleted at
// the number it carries. Deleted headers, and headers an interrupted post
// left marked deleted, stay out. Of two headers carrying one number the
// later one is taken, as a later write replaces an earlier one.
Status rebuildIndex(const JamArea& jam, const Evidence& e, uint32_t* base, std::vector<JamIndexRecord>* index,
                    RepairPlan* plan) {
  std::map<uint32_t, uint32_t> byNumber;  // number -> header offset
  size_t replaced = 0;
  for (const auto& [at, found] : e.headers) {
    if (found.deleted() || found.header.messageNumber == 0) continue;
    replaced += byNumber.count(found.header.messageNumber);
    byNumber[found.header.messageNumber] = at;
  }
  *base = e.fixed.baseMsgNum;
  if (*base == 0 || (!byNumber.empty() && byNumber.begin()->first < *base))
    *base = byNumber.empty() ? kFreshBaseMsgNum : byNumber.begin()->first;
  uint64_t span = byNumber.empty() ? 0 : uint64_t(byNumber.rbegin()->first) - *base + 1;
  // A number far past the others is more likely a damaged header than a gap
  // of millions of messages; an index that long is not built on a guess.
  if (span > 16 * uint64_t(byNumber.size()) + 4096)
    return failure(StatusCode::corrupt, jam.jhr.path,
                   "the message headers carry numbers from " + decimal(*base) + " to " +
                       decimal(byNumber.rbegin()->first) + " for " + decimal(byNumber.size()) +
                       " messages; cannot tell which are right, so nothing was repaired");
  index->assign(span, {kIndexNone, kIndexNone});
  for (const auto& [number, at] : byNumber) (*index)[number - *base] = {e.headers.at(at).toCrc, at};
  if (*base != e.fixed.baseMsgNum)
    plan->actions.push_back("the number of the first message set to " + decimal(*base) + " (was " +
                            decimal(e.fixed.baseMsgNum) + ")");
  plan->actions.push_back("index was lost; rebuilt from the message headers not marked deleted: " +
                          countText(byNumber.size()) + " messages");
  if (replaced > 0)
    plan->actions.push_back(countText(replaced) +
                            " headers carry a number a later header carries too; the later one was taken");
  return {};
}

// Step 4, headers the index lost: a .jdx cut short, or a writer stopped
// between its header and its index write, leaves whole headers no record
// names and not marked deleted, which the lock refuses to append after.
// Taken in .jhr order, such a header whose text is whole and which carries
// the next number the index can hold gets its record appended. Headers
// marked deleted that carry the numbers up to it get theirs back too, as
// the index held them before; deleted headers after the last one placed
// stay unnamed, as the JAM document allows. A header that cannot be placed
// is left as it is and reported, and no header after it in the tail is
// placed, so that it stays where the lock and check look.
void appendLostHeaders(const Evidence& e, uint32_t base, std::vector<JamIndexRecord>* index, RepairPlan* plan) {
  std::set<uint32_t> named;
  uint64_t tail = kFixedHeaderSize;  // first byte after the last header a record names
  for (const JamIndexRecord& record : *index) {
    auto found = e.headers.find(record.hdrOffset);
    if (found == e.headers.end()) continue;
    named.insert(record.hdrOffset);
    tail = std::max<uint64_t>(tail, found->second.end);
  }
  std::vector<uint32_t> deletedRun;  // deleted headers carrying the next numbers, in order
  bool blocked = false;
  for (const auto& [at, h] : e.headers) {
    if (named.count(at)) continue;
    uint64_t next = uint64_t(base) + index->size();
    uint64_t number = h.header.messageNumber;
    bool textWhole = uint64_t(h.header.txtOffset) + h.header.txtLen <= e.jdtSize;
    if (h.deleted()) {
      if (number == next && textWhole)
        deletedRun = {at};  // a later header replaces an earlier one
      else if (number == next + deletedRun.size() && textWhole)
        deletedRun.push_back(at);
      continue;
    }
    std::string which = "the message header at byte " + decimal(at) + " (message " + decimal(number) + ")";
    if (!blocked && textWhole && number >= next && number <= next + deletedRun.size()) {
      for (uint64_t n = next; n < number; n++) {
        uint32_t filler = deletedRun[size_t(n - next)];
        index->push_back({e.headers.at(filler).toCrc, filler});
      }
      index->push_back({h.toCrc, at});
      deletedRun.clear();
      plan->actions.push_back(which + " was named by no index record; its record was put back");
      continue;
    }
    std::string why = !textWhole      ? "its text runs past the end of the .jdt"
                      : blocked       ? "it comes after a header that could not be put back"
                      : number < next ? "its number already has an index record"
                                      : "its number is not the next one the index can hold (" + decimal(next) + ")";
    plan->lost.push_back(which + " is named by no index record and was left as it is: " + why);
    if (at >= tail) blocked = true;
  }
}

void putU32(RepairPlan* plan, const File& file, uint64_t at, uint32_t value) {
  uint8_t field[4];
  writeU32(field, value);
  plan->write(file, at, field, sizeof field);
}

// Step 5: the fields of each kept header that disagree with its place, its
// subfields or the .jdt. The message stays; the conflict is reported.
void planHeaderFields(const JamArea& jam, const Evidence& e, uint32_t base, std::vector<JamIndexRecord>* index,
                      RepairPlan* plan) {
  for (size_t k = 0; k < index->size(); k++) {
    auto found = e.headers.find((*index)[k].hdrOffset);
    if (found == e.headers.end()) continue;
    const FoundHeader& h = found->second;
    std::string which = "message " + decimal(base + k);
    if (h.header.messageNumber != base + k) {
      putU32(plan, jam.jhr, uint64_t(h.at) + kMsgNumberOffset, uint32_t(base + k));
      plan->actions.push_back(which + ": its header carried the number " + decimal(h.header.messageNumber) +
                              "; set to " + decimal(base + k) + ", the number its index record gives it");
    }
    if (h.header.revision != kRevision) {
      uint8_t field[2];
      writeU16(field, kRevision);
      plan->write(jam.jhr, uint64_t(h.at) + kMsgRevisionOffset, field, sizeof field);
      plan->actions.push_back(which + ": its header's revision " + decimal(h.header.revision) + " set to " +
                              decimal(kRevision));
    }
    if (h.msgidCrc != h.header.msgidCrc) {
      putU32(plan, jam.jhr, uint64_t(h.at) + kMsgMsgidCrcOffset, h.msgidCrc);
      plan->actions.push_back(which + ": the CRC of its MSGID set from the MSGID");
    }
    if ((*index)[k].toCrc != h.toCrc) {
      (*index)[k].toCrc = h.toCrc;
      plan->actions.push_back(which + ": the to-name CRC of its index record set from the name");
    }
    if (uint64_t(h.header.txtOffset) + h.header.txtLen > e.jdtSize) {
      // No reader can take a text that runs past the .jdt; the message keeps
      // the bytes that are there, up to where another header's text starts.
      bool inside = h.header.txtOffset < e.jdtSize;
      uint64_t end = e.jdtSize;
      for (const auto& [at, other] : e.headers)
        if (other.header.txtOffset > h.header.txtOffset && other.header.txtOffset < end) end = other.header.txtOffset;
      uint32_t kept = inside ? uint32_t(end - h.header.txtOffset) : 0;
      putU32(plan, jam.jhr, uint64_t(h.at) + kMsgTxtOffsetOffset, inside ? h.header.txtOffset : 0);
      putU32(plan, jam.jhr, uint64_t(h.at) + kMsgTxtLenOffset, kept);
      plan->actions.push_back(which + ": its text ran past the end of the .jdt; kept with the " + countText(kept) +
                              " bytes that are there");
    }
  }
}

// Writes the index records that differ from the old ones (all of them for
// a rebuilt index, which goes to a new file renamed into place), then the
// cut of a partial record.
void planIndexWrites(JamArea& jam, const std::string& jdxPath, bool indexLost, const Evidence& e,
                     const std::vector<JamIndexRecord>& index, RepairPlan* plan) {
  size_t changed = 0;
  for (size_t k = 0; k < index.size(); k++) {
    bool same = !indexLost && k < e.records.size() && index[k].toCrc == e.records[k].toCrc &&
                index[k].hdrOffset == e.records[k].hdrOffset;
    if (same) continue;
    uint8_t bytes[kIndexRecordSize];
    encodeIndex(index[k], bytes);
    plan->write(jam.jdx, k * kIndexRecordSize, bytes, sizeof bytes);
    changed++;
  }
  if (!indexLost && e.fragment != 0) plan->truncate(jam.jdx, index.size() * kIndexRecordSize);
  if (changed > 0 || indexLost || e.fragment != 0) plan->sync(jam.jdx);
  // A lost index is built under another name and appears whole, so that a
  // repair cut short leaves it lost, and the next run builds it again.
  if (indexLost) plan->rename(jam.jdx, jdxPath);
  if (changed > 0 && !indexLost) plan->actions.push_back("index records mended: " + countText(changed));
}

Status planRepair(JamArea& jam, const std::string& jdxPath, bool indexLost, const Evidence& e, RepairPlan* plan) {
  JamFixedHeader want = e.fixed;
  if (std::memcmp(want.raw, kSignature, sizeof kSignature) != 0) {
    std::memcpy(want.raw, kSignature, sizeof kSignature);
    plan->actions.push_back("the signature of the fixed header put back");
  }
  std::vector<JamIndexRecord> index;
  uint32_t base = 0;
  Status status;
  if (indexLost) {
    status = rebuildIndex(jam, e, &base, &index, plan);
  } else {
    base = planBase(e, plan);
    status = mendIndex(jam, e, base, &index, plan);
    if (status.ok()) appendLostHeaders(e, base, &index, plan);
  }
  if (!status.ok()) return status;
  want.baseMsgNum = base;
  planHeaderFields(jam, e, base, &index, plan);
  bool headersChanged = !plan->changes.empty();
  if (headersChanged) plan->sync(jam.jhr);
  planIndexWrites(jam, jdxPath, indexLost, e, index, plan);

  uint32_t active = 0;
  for (const JamIndexRecord& record : index) {
    auto found = e.headers.find(record.hdrOffset);
    if (found != e.headers.end() && !found->second.deleted()) active++;
  }
  if (active != e.fixed.activeMsgs) {
    want.activeMsgs = active;
    plan->actions.push_back("count of active messages set to " + countText(active) + " (was " +
                            countText(e.fixed.activeMsgs) + ")");
  }
  uint8_t wantBytes[kFixedHeaderSize];
  encodeFixedHeader(want, wantBytes);
  if (!plan->changes.empty() || std::memcmp(wantBytes, e.jhr.data(), kFixedHeaderSize) != 0) {
    want.modCounter = e.fixed.modCounter + 1;  // wraps as JAM wants
    encodeFixedHeader(want, wantBytes);
    plan->write(jam.jhr, 0, wantBytes, sizeof wantBytes);
    plan->sync(jam.jhr);
    plan->actions.push_back("change counter raised so that readers look again");
  }
  return {};
}

// Step 1. Only regular files are opened, so that a FIFO or a device named
// like a base file is refused at once instead of blocking or reading as
// empty. An empty .jdx under a fixed header that counts messages was lost
// as surely as a missing one: outside a dry run it is removed (it holds
// nothing) and rebuilt like a missing one.
Status openForRepair(const std::string& path, const RepairOptions& options, JamArea* jam, bool* indexLost,
                     RepairReport* report) {
  int mode = (options.dryRun ? kOpenRead : kOpenWrite) | kOpenRegularOnly;
  Status status = openFile(path + kHeaderExtension, mode, &jam->jhr);
  if (status.ok()) status = openFile(path + kTextExtension, mode, &jam->jdt);
  if (status.ok()) status = openFile(path + kIndexExtension, mode, &jam->jdx);
  if (status.code == StatusCode::notFound && jam->jdt.isOpen()) {
    *indexLost = true;
    status = {};
  }
  if (status.ok() && !options.dryRun) status = lockFirstByte(jam->jhr, options.lockWaitSeconds);
  if (!status.ok()) return status;
  jam->locked = !options.dryRun;
  std::string pending = *indexLost ? "" : jamPendingCommit(*jam);
  if (!pending.empty() && options.dryRun) {
    report->actions.push_back("an interrupted post will be settled first: " + pending);
  } else if (!pending.empty()) {
    JamIndexShape shape;
    status = jamRollForward(jam, &shape);
    if (!status.ok()) {
      report->changeFailed = true;
      return status;
    }
    report->actions.push_back("an interrupted post was settled first: " + pending);
  }
  JamFixedHeader fixed;
  if (!*indexLost && fileSizeOr(jam->jdx, -1) == 0 && readFixedHeader(jam->jhr, &fixed).ok() && fixed.activeMsgs > 0) {
    *indexLost = true;
    if (!options.dryRun) {
      (void)closeFile(&jam->jdx);
      status = removeFile(path + kIndexExtension);
      if (status.ok()) status = syncDirectory(parentDirectory(jam->jhr.path));
      if (!status.ok()) report->changeFailed = true;
    }
  }
  if (status.ok() && *indexLost && !options.dryRun)
    status = openFile(path + kIndexExtension + ".new", kOpenWrite | kOpenCreate | kOpenTruncate, &jam->jdx);
  bool jlrMissing = status.ok() && !pathExists(path + kLastReadExtension);
  if (jlrMissing && !options.dryRun) {
    // A new empty file holds nothing another program owns; no copy is needed.
    status = openFile(path + kLastReadExtension, kOpenWrite | kOpenCreate, &jam->jlr);
    if (status.ok()) status = syncFile(jam->jlr);
    if (status.ok()) status = syncDirectory(parentDirectory(jam->jhr.path));
    if (!status.ok()) report->changeFailed = true;
  }
  if (status.ok() && jlrMissing) report->actions.push_back("created the missing lastread file (.jlr), empty");
  return status;
}

}  // namespace

Status jamRepair(const std::string& path, const RepairOptions& options, RepairReport* report) {
  JamArea jam;
  bool indexLost = false;
  Status status = openForRepair(path, options, &jam, &indexLost, report);
  Evidence evidence;
  RepairPlan plan;
  if (status.ok()) status = gather(jam, indexLost, &evidence);
  if (status.ok()) status = planRepair(jam, path + kIndexExtension, indexLost, evidence, &plan);
  if (status.ok()) status = applyRepair(plan, options, report);
  if (jam.locked) unlockFirstByte(jam.jhr);
  // The repair synced what it changed; a close has nothing left to report.
  (void)closeFile(&jam.jhr);
  (void)closeFile(&jam.jdt);
  (void)closeFile(&jam.jdx);
  (void)closeFile(&jam.jlr);
  return status;
}
