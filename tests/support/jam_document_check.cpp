/*
 * Reads the three files of a JAM base straight from their bytes and lists what does not fit
 * together. It first walks the headers in file order, then follows the index to them, and last
 * looks for live headers that no index record named.
 */
#include "tests/support/jam_document_check.h"

#include <set>

#include "tests/support/test_support.h"

namespace {

uint32_t le32(const std::string& s, size_t at) {
  // A read past the end gives all ones instead of failing.
  if (at + 4 > s.size()) return 0xFFFFFFFFu;
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// The explicit length keeps the zero byte in the signature.
const std::string kSig("JAM\0", 4);

struct Header {
  uint32_t subfieldLen, number, attribute, txtOffset, txtLen;
  std::string subject;
};

Header decode(const std::string& jhr, size_t at) {
  Header h{le32(jhr, at + 8), le32(jhr, at + 48), le32(jhr, at + 52), le32(jhr, at + 60), le32(jhr, at + 64), ""};
  size_t p = at + 76, end = p + h.subfieldLen;
  while (p + 8 <= end) {
    uint32_t len = le32(jhr, p + 4);
    // A subfield running past the header's declared length ends the walk; what was decoded so far
    // is kept.
    if (p + 8 + len > end) break;
    if ((le32(jhr, p) & 0xFFFF) == 6) h.subject = jhr.substr(p + 8, len);
    // Eight bytes of subfield head plus the data: a 5-byte subject moves p by 13.
    p += 8 + len;
  }
  return h;
}

}  // namespace

JamDocument checkJamDocument(const std::string& base, bool settled) {
  JamDocument doc;
  std::string jhr = readFile(base + ".jhr"), jdt = readFile(base + ".jdt"), jdx = readFile(base + ".jdx");
  auto fault = [&](const std::string& what) { doc.faults.push_back(what); };
  if (jhr.size() < 1024 || jhr.compare(0, 4, kSig) != 0) {
    fault("no fixed header");
    return doc;
  }
  std::map<size_t, Header> headers;  // offset -> header, in file order
  size_t at = 1024;
  while (at < jhr.size()) {
    size_t left = jhr.size() - at;
    // Compares only as many bytes as are left, so a tail of just "JA" still passes as the start of
    // a header.
    bool signature = jhr.compare(at, std::min<size_t>(4, left), kSig, 0, std::min<size_t>(4, left)) == 0;
    bool whole = left >= 76 && signature && at + 76 + le32(jhr, at + 8) <= jhr.size();
    if (!whole) {
      // A header cut short at the very end is what a torn append leaves.
      if (settled || !signature) fault("bytes at " + std::to_string(at) + " of the .jhr are no whole header");
      // Without a whole header its length is unknown, so the next one cannot be found.
      break;
    }
    headers[at] = decode(jhr, at);
    at += 76 + headers[at].subfieldLen;
  }
  if (jdx.size() % 8 != 0 && settled) fault("the .jdx ends in a partial record");
  uint32_t baseMsgNum = le32(jhr, 20), active = 0;
  std::set<size_t> named;
  for (size_t k = 0; k + 8 <= jdx.size(); k += 8) {
    uint32_t toCrc = le32(jdx, k), offset = le32(jdx, k + 4);
    // The position gives the number: with a base number of 1, the record at byte 16 is message 3.
    uint32_t number = baseMsgNum + uint32_t(k / 8);
    // A record of all ones names no message but still uses up its number.
    if (toCrc == 0xFFFFFFFFu && offset == 0xFFFFFFFFu) continue;
    auto found = headers.find(offset);
    if (found == headers.end()) {
      fault("index record of message " + std::to_string(number) + " names byte " + std::to_string(offset) +
            ", where no header starts");
      continue;
    }
    const Header& h = found->second;
    named.insert(offset);
    if (h.number != number)
      fault("message " + std::to_string(number) + " has MessageNumber " + std::to_string(h.number));
    // Added in 64 bits, so that a huge offset cannot wrap round and look valid.
    if (uint64_t(h.txtOffset) + h.txtLen > jdt.size())
      fault("message " + std::to_string(number) + ": text past the .jdt");
    // A header marked deleted may still be indexed; it counts neither as active nor as a message.
    if (h.attribute & 0x80000000u) continue;
    active++;
    doc.messages[number] = h.subject + "|" + jdt.substr(h.txtOffset, h.txtLen);
  }
  for (const auto& [offset, h] : headers)
    if (!named.count(offset) && !(h.attribute & 0x80000000u))
      fault("the header at byte " + std::to_string(offset) + " is named by no index record and not marked deleted");
  if (settled && le32(jhr, 12) != active)
    fault("ActiveMsgs is " + std::to_string(le32(jhr, 12)) + ", the index names " + std::to_string(active));
  return doc;
}
