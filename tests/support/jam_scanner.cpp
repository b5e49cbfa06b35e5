// Written from the JAM document alone; see jam_scanner.h.
#include "tests/support/jam_scanner.h"

#include <algorithm>

#include "tests/support/test_support.h"

namespace {

// Reads the four bytes without a bounds check, so callers test the size first. Going through
// uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher bytes.
uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; i++) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
  return v;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }

// The explicit length 4 keeps the NUL in the compared string; built from the bare literal it would
// end after "JAM" and match nothing. Fewer than four bytes left at the offset compare as unequal.
bool signatureAt(const std::string& b, size_t at) { return b.compare(at, 4, std::string("JAM\0", 4)) == 0; }

// The header at `at` with its subfields; false unless whole.
struct Header {
  uint32_t subfieldLen, number, attribute, txtOffset, txtLen;
  std::string from, to, subject, msgid;
};
// Fields are stored as they are read, so after a false return *h may be partly filled and must not
// be used.
bool readHeader(const std::string& jhr, uint64_t at, Header* h) {
  if (at < 1024 || at + 76 > jhr.size() || !signatureAt(jhr, at)) return false;
  h->subfieldLen = le32(jhr, at + 8);
  h->number = le32(jhr, at + 48);
  h->attribute = le32(jhr, at + 52);
  h->txtOffset = le32(jhr, at + 60);
  h->txtLen = le32(jhr, at + 64);
  // The sum is taken in 64 bits, so a SubfieldLen near 2^32 cannot wrap round and pass the size
  // test.
  uint64_t end = at + 76 + h->subfieldLen;
  if (end > jhr.size()) return false;
  for (uint64_t p = at + 76; p < end;) {
    if (end - p < 8) return false;
    uint16_t id = le16(jhr, p);
    uint32_t len = le32(jhr, p + 4);
    // Compares with the room left after the 8-byte subfield head. The check above has made sure
    // that the subtraction does not go below zero.
    if (len > end - p - 8) return false;
    std::string data = jhr.substr(p + 8, len);
    // When a subfield id occurs more than once, the last one wins.
    if (id == 2) h->from = data;
    if (id == 3) h->to = data;
    if (id == 4) h->msgid = data;
    if (id == 6) h->subject = data;
    p += 8 + len;
  }
  return true;
}

}  // namespace

JamScan scanJam(const std::string& base) {
  JamScan scan;
  std::string jhr = readFile(base + ".jhr"), jdt = readFile(base + ".jdt"), jdx = readFile(base + ".jdx");
  if (jhr.size() < 1024 || !signatureAt(jhr, 0)) {
    scan.faults.push_back("no fixed header");
    return scan;
  }
  scan.fixedHeader = true;
  scan.activeMsgs = le32(jhr, 12);
  scan.baseMsgNum = le32(jhr, 20);
  scan.records = uint32_t(jdx.size() / 8);
  if (jdx.size() % 8) scan.faults.push_back("the .jdx ends in a partial record");
  if (scan.baseMsgNum == 0) scan.faults.push_back("BaseMsgNum is 0");
  uint32_t active = 0;
  std::vector<uint32_t> named;
  for (uint32_t k = 0; k < scan.records; k++) {
    uint32_t toCrc = le32(jdx, k * 8), at = le32(jdx, k * 8 + 4);
    if (toCrc == 0xFFFFFFFF && at == 0xFFFFFFFF) continue;
    // The position counts empty records too, so a skipped record still uses up its number. In 64
    // bits a BaseMsgNum of 0xFFFFFFFF with k = 1 gives 0x100000000, which is reported below
    // instead of wrapping to 0.
    uint64_t number = uint64_t(scan.baseMsgNum) + k;
    std::string which = "record " + std::to_string(k) + ": ";
    Header h;
    if (!readHeader(jhr, at, &h)) {
      scan.faults.push_back(which + "names no whole header");
      continue;
    }
    // A repeated header is a fault, but the record still goes on to the readable list and to the
    // live count.
    if (std::find(named.begin(), named.end(), at) != named.end())
      scan.faults.push_back(which + "names a header named before");
    named.push_back(at);
    // Text ending exactly at the end of the .jdt is accepted: offset 100 and length 20 fit a file
    // of 120 bytes. A record failing here is left out of both the readable list and the live
    // count.
    if (uint64_t(h.txtOffset) + h.txtLen > jdt.size()) {
      scan.faults.push_back(which + "its text runs past the .jdt");
      continue;
    }
    if (h.number != number) scan.faults.push_back(which + "its header carries " + std::to_string(h.number));
    if (number > 0xFFFFFFFFu) scan.faults.push_back(which + "its number passes 2^32");
    JamScanMessage m;
    m.number = uint32_t(number);
    m.headerAt = at;
    m.carries = h.number;
    m.deleted = h.attribute & 0x80000000u;
    m.identity = h.from + "|" + h.to + "|" + h.subject + "|" + h.msgid + "|" + jdt.substr(h.txtOffset, h.txtLen);
    active += !m.deleted;
    scan.readable.push_back(m);
  }
  if (active != scan.activeMsgs)
    scan.faults.push_back("ActiveMsgs " + std::to_string(scan.activeMsgs) + ", live messages " +
                          std::to_string(active));
  return scan;
}

std::vector<std::string> jamLiveIdentities(const JamScan& scan) {
  std::vector<std::string> out;
  for (const JamScanMessage& m : scan.readable)
    if (!m.deleted) out.push_back(m.identity);
  // Sorting lets two scans be compared whatever the order of their records; equal identities stay
  // as separate entries.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> jamBytesOutsideHeaders(const std::string& jhr) {
  std::vector<std::string> out;
  uint64_t at = 1024;
  while (at < jhr.size()) {
    Header h;
    if (readHeader(jhr, at, &h)) {
      at += 76 + h.subfieldLen;
      continue;
    }
    // A gap ends where a whole header can be read, so a stray signature inside it does not end it.
    // With a header at 1024 and SubfieldLen 24, the next is due at 1024 + 76 + 24 = 1124; ten
    // stray bytes there give "1124..1134", the end being exclusive.
    uint64_t next = at + 1;
    while (next < jhr.size() && !(signatureAt(jhr, next) && readHeader(jhr, next, &h))) next++;
    out.push_back(std::to_string(at) + ".." + std::to_string(next));
    at = next;
  }
  return out;
}
