// Repairing a JAM base under the lock a post takes. The .jdx decides what is
// stored, as it does for every JAM reader: record k is message BaseMsgNum+k,
// so records are never removed from the middle (that would renumber every
// message after them). A record that names no whole header becomes a "no
// message" record. A lost .jdx is rebuilt
// from the headers in the .jhr, each at the number its header carries.
// Headers and texts are never moved or cut; bytes no record names stay where
// they are. ActiveMsgs is counted again and ModCounter raised so that readers
// notice the change.
//
// Order: the index first, then the fixed header; a repair cut short leaves
// an index a second run accepts as it is and finishes with the header.
#include <cstring>
#include <map>
#include <set>

#include "msgbase/jam_records.h"
#include "msgbase/repair.h"

using namespace jam;

namespace {

std::string num(uint64_t v) { return std::to_string(v); }

struct JamFiles {
  File jhr, jdt, jdx;
  std::string jdxPath;  // where a lost .jdx goes back
  uint64_t jhrSize = 0, jdtSize = 0;
};

// A whole message header at `at`: signature, subfields inside the .jhr and
// decodable. receiverCrc is the index CRC its receiver gives; msgidCrc, when
// given, the MSGIDcrc its MSGID gives (the field as stored when it has none).
bool wholeHeader(const JamFiles& f, uint64_t at, JamMessageHeader* header, uint32_t* receiverCrc,
                 uint32_t* msgidCrc = nullptr) {
  if (at < kFixedHeaderSize || at + kMessageHeaderSize > f.jhrSize || at > 0xFFFFFFFFu) return false;
  if (!readMessageHeader(f.jhr, uint32_t(at), header)) return false;
  if (std::memcmp(header->signature, kSignature, sizeof kSignature) != 0) return false;
  if (at + kMessageHeaderSize + header->subfieldLen > f.jhrSize) return false;
  std::vector<uint8_t> block(header->subfieldLen);
  std::vector<JamSubfield> subfields;
  if (!readAt(f.jhr, block.data(), block.size(), at + kMessageHeaderSize) ||
      !decodeSubfields(block.data(), block.size(), &subfields))
    return false;
  *receiverCrc = kNoCrc;
  if (msgidCrc) *msgidCrc = header->msgidCrc;
  for (const JamSubfield& field : subfields) {
    if (field.id == kReceiverName) *receiverCrc = jamCrc(field.data);
    if (field.id == kMsgid && msgidCrc) *msgidCrc = jamCrc(field.data);
  }
  return true;
}

// Headers in the .jhr one after another from the fixed header, as writers
// append them; stops at the first place that holds no whole header.
std::map<uint32_t, std::pair<uint32_t, uint32_t>> scanHeaders(const JamFiles& f, uint64_t* stoppedAt) {
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> byNumber;  // number -> header offset, receiver CRC
  uint64_t at = kFixedHeaderSize;
  JamMessageHeader header;
  uint32_t crc = 0;
  while (wholeHeader(f, at, &header, &crc)) {
    if (!byNumber.count(header.messageNumber)) byNumber[header.messageNumber] = {uint32_t(at), crc};
    at += kMessageHeaderSize + header.subfieldLen;
  }
  *stoppedAt = at;
  return byNumber;
}

void putIndex(std::vector<uint8_t>* index, size_t k, uint32_t crc, uint32_t at) {
  if (index->size() < (k + 1) * kIndexRecordSize) index->resize((k + 1) * kIndexRecordSize, 0xFF);
  encodeIndex({crc, at}, index->data() + k * kIndexRecordSize);
}

Status planRepair(JamFiles& f, bool jdxMissing, RepairPlan* plan) {
  JamFixedHeader fixed;
  Status status = readFixedHeader(f.jhr, &fixed);
  if (!status) return failure(StatusCode::corrupt, f.jhr.path, "holds no fixed header; nothing can be saved from it");
  JamFixedHeader want = fixed;
  if (std::memcmp(fixed.raw, kSignature, sizeof kSignature) != 0) {
    std::memcpy(want.raw, kSignature, sizeof kSignature);
    plan->actions.push_back("the signature of the fixed header put back");
  }
  uint64_t jdxSize = jdxMissing ? 0 : uint64_t(fileSizeOr(f.jdx, 0));
  uint64_t records = jdxSize / kIndexRecordSize;
  std::vector<uint8_t> old(records * kIndexRecordSize);
  if (!old.empty() && !readAt(f.jdx, old.data(), old.size(), 0))
    return failure(StatusCode::ioError, f.jdx.path, "cannot be read");

  std::vector<uint8_t> index;
  uint64_t scannedTo = 0;
  bool rebuild = jdxMissing || (records == 0 && fixed.activeMsgs > 0);
  if (rebuild) {
    auto byNumber = scanHeaders(f, &scannedTo);
    uint32_t base = fixed.baseMsgNum;
    if (base == 0 || (!byNumber.empty() && byNumber.begin()->first < base))
      base = byNumber.empty() || byNumber.begin()->first == 0 ? 1 : byNumber.begin()->first;
    want.baseMsgNum = base;
    for (const auto& [number, found] : byNumber)
      if (number >= base) putIndex(&index, number - base, found.second, found.first);
    plan->actions.push_back(std::string(jdxMissing ? "index was lost" : "index was empty") +
                            "; rebuilt from the message headers: " + countText(byNumber.size()) + " messages");
    if (scannedTo < f.jhrSize)
      plan->actions.push_back("the message headers stop making sense at byte " + countText(scannedTo) +
                              " of the .jhr; the " + countText(f.jhrSize - scannedTo) +
                              " bytes after it are left as they are");
  } else {
    if (jdxSize % kIndexRecordSize != 0)
      plan->actions.push_back("cut a partial index record at the end (" + num(jdxSize % kIndexRecordSize) + " bytes)");
    if (want.baseMsgNum == 0) {
      want.baseMsgNum = 1;
      plan->actions.push_back("the number of the first message was 0; set to 1");
    }
    index = old;
    uint64_t scanned = 0;
    auto byNumber = scanHeaders(f, &scanned);
    std::set<uint32_t> seen;
    for (uint64_t k = 0; k < records; k++)
      seen.insert(readU32(old.data() + k * kIndexRecordSize + kIndexHdrOffsetOffset));
    std::set<uint32_t> named;
    for (uint64_t k = 0; k < records; k++) {
      JamIndexRecord record;
      decodeIndex(old.data() + k * kIndexRecordSize, &record);
      if (record.hdrOffset == kIndexNone) continue;
      JamMessageHeader header;
      uint32_t crc = 0;
      std::string which = "message " + num(want.baseMsgNum + k);
      if (named.count(record.hdrOffset) || !wholeHeader(f, record.hdrOffset, &header, &crc)) {
        // The header that carries this number, when no record names it, is
        // the one the record lost.
        auto found = byNumber.find(uint32_t(want.baseMsgNum + k));
        if (found != byNumber.end() && !seen.count(found->second.first) &&
            wholeHeader(f, found->second.first, &header, &crc)) {
          record.hdrOffset = found->second.first;
          seen.insert(record.hdrOffset);
          putIndex(&index, k, crc, record.hdrOffset);
          plan->actions.push_back(which + ": its index record pointed at no header; pointed at its header again");
        } else {
          putIndex(&index, k, kIndexNone, kIndexNone);
          plan->lost.push_back(which + ": its index record points at " + num(record.hdrOffset) +
                               ", where no whole header is; it cannot be saved (its number now holds no message)");
          continue;
        }
      }
      named.insert(record.hdrOffset);
      uint32_t msgidCrc = 0;
      wholeHeader(f, record.hdrOffset, &header, &crc, &msgidCrc);
      if (msgidCrc != header.msgidCrc) {
        uint8_t field[4];
        writeU32(field, msgidCrc);
        plan->write(f.jhr, uint64_t(record.hdrOffset) + kMsgMsgidCrcOffset, field, sizeof field);
        plan->actions.push_back(which + ": the checksum of its MSGID set from the MSGID");
      }
      if (record.toCrc != crc) putIndex(&index, k, crc, record.hdrOffset);
      if (uint64_t(header.txtOffset) + header.txtLen > f.jdtSize) {
        // The header stays; the text it names runs past the .jdt and no
        // reader can take it, so the length is cut to what the .jdt holds.
        bool offsetInside = header.txtOffset < f.jdtSize;
        uint32_t kept = offsetInside ? uint32_t(f.jdtSize - header.txtOffset) : 0;
        uint8_t fields[8];  // TxtOffset, TxtLen
        writeU32(fields, offsetInside ? header.txtOffset : 0);
        writeU32(fields + (kMsgTxtLenOffset - kMsgTxtOffsetOffset), kept);
        plan->write(f.jhr, uint64_t(record.hdrOffset) + kMsgTxtOffsetOffset, fields, sizeof fields);
        plan->actions.push_back(which + ": its text ran past the end of the .jdt; kept with the " + countText(kept) +
                                " bytes that are there");
      }
    }
    if (index != old) {
      size_t changed = 0;
      for (size_t at = 0; at < index.size(); at += kIndexRecordSize)
        if (std::memcmp(index.data() + at, old.data() + at, kIndexRecordSize) != 0) changed++;
      if (changed > 0) plan->actions.push_back("index records mended: " + countText(changed));
    }
  }

  // ActiveMsgs from the index as it will be.
  uint32_t active = 0;
  for (size_t at = 0; at < index.size(); at += kIndexRecordSize) {
    uint32_t hdr = readU32(index.data() + at + kIndexHdrOffsetOffset);
    JamMessageHeader header;
    uint32_t crc = 0;
    if (hdr != kIndexNone && wholeHeader(f, hdr, &header, &crc) && !(header.attribute & kMsgDeleted)) active++;
  }
  if (active != fixed.activeMsgs) {
    want.activeMsgs = active;
    plan->actions.push_back("count of active messages set to " + countText(active) + " (was " +
                            countText(fixed.activeMsgs) + ")");
  }

  bool indexChanged = index != old || jdxSize != index.size() || jdxMissing;
  if (indexChanged) {
    if (!index.empty()) plan->write(f.jdx, 0, index.data(), index.size());
    if (jdxSize != index.size()) plan->truncate(f.jdx, index.size());
    plan->sync(f.jdx);
    // A lost index is built under another name and appears whole, so that a
    // repair cut short leaves it lost, and the next run builds it again.
    if (jdxMissing) plan->rename(f.jdx, f.jdxPath);
  }
  bool headersChanged = !plan->changes.empty() && !indexChanged;
  for (const RepairChange& change : plan->changes) headersChanged = headersChanged || change.file == &f.jhr;
  uint8_t wantBytes[kFixedHeaderSize], haveBytes[kFixedHeaderSize];
  encodeFixedHeader(want, wantBytes);
  encodeFixedHeader(fixed, haveBytes);
  if (indexChanged || headersChanged || std::memcmp(wantBytes, haveBytes, sizeof wantBytes) != 0) {
    if (headersChanged) plan->sync(f.jhr);
    want.modCounter = fixed.modCounter + 1;  // wraps as JAM wants
    encodeFixedHeader(want, wantBytes);
    plan->write(f.jhr, 0, wantBytes, sizeof wantBytes);
    plan->sync(f.jhr);
    plan->actions.push_back("change counter raised so that readers look again");
  }
  return {};
}

}  // namespace

Status jamRepair(const std::string& path, const RepairOptions& options, RepairReport* report) {
  JamFiles f;
  int mode = options.dryRun ? kOpenRead : kOpenWrite;
  Status status = openFile(path + kHeaderExtension, mode, &f.jhr);
  if (status) status = openFile(path + kTextExtension, mode, &f.jdt);
  bool jdxMissing = false;
  if (status) {
    status = openFile(path + kIndexExtension, mode, &f.jdx);
    if (status.code == StatusCode::notFound) {
      jdxMissing = true;
      status = {};
    }
  }
  bool jlrMissing = status && !pathExists(path + kLastReadExtension);
  f.jdxPath = path + kIndexExtension;
  if (status && !options.dryRun) status = lockFirstByte(f.jhr, options.lockWaitSeconds);
  if (status && !options.dryRun && (jdxMissing || jlrMissing)) {
    // New empty files hold nothing another program owns; no copy is needed.
    File jlr;
    if (jdxMissing) status = openFile(f.jdxPath + ".new", kOpenWrite | kOpenCreate | kOpenTruncate, &f.jdx);
    if (status && jlrMissing) status = openFile(path + kLastReadExtension, kOpenWrite | kOpenCreate, &jlr);
    if (status && jlrMissing) status = syncFile(jlr);
    (void)closeFile(&jlr);  // synced above
    if (status) status = syncDirectory(parentDirectory(f.jhr.path));
    if (!status) report->changeFailed = true;
  }
  if (status && jlrMissing)
    report->actions.push_back(std::string(options.dryRun ? "would create" : "created") +
                              " the missing lastread file (.jlr), empty");
  RepairPlan plan;
  if (status) {
    f.jhrSize = uint64_t(fileSizeOr(f.jhr, 0));
    f.jdtSize = uint64_t(fileSizeOr(f.jdt, 0));
    status = planRepair(f, jdxMissing, &plan);
  }
  if (status) status = applyRepair(plan, options, report);
  if (!options.dryRun && f.jhr.isOpen()) unlockFirstByte(f.jhr);
  // The repair synced what it changed; a close has nothing left to report.
  (void)closeFile(&f.jhr);
  (void)closeFile(&f.jdt);
  (void)closeFile(&f.jdx);
  return status;
}
