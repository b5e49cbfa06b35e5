/*
 * Reads the raw bytes of a Squish base along two paths, the index records and the message chain,
 * with the same frame test for both. Each path stops at the first frame that fails. A separate
 * walk goes through the frames by their lengths and checks each start against the offsets reached
 * from the message chain and the free chain. The integer readers give 0 past the end of the data,
 * so a truncated file leads to failed checks and not to a read out of bounds.
 */
#include "tests/support/squish_reader_scan.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace {

constexpr uint32_t kSignature = 0xAFAE4453;

uint32_t le32(const std::string& b, uint64_t at) {
  if (at + 4 > b.size()) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(b[size_t(at) + size_t(i)])) << (8 * i);
  return v;
}

uint16_t le16(const std::string& b, uint64_t at) {
  if (at + 2 > b.size()) return 0;
  return uint16_t(uint8_t(b[size_t(at)]) | (uint8_t(b[size_t(at) + 1]) << 8));
}

std::string cString(const std::string& b, uint64_t at, uint64_t max) {
  std::string out;
  for (uint64_t i = 0; i < max && at + i < b.size() && b[size_t(at + i)] != '\0'; i++) out += b[size_t(at + i)];
  return out;
}

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

struct Header {
  uint32_t numMsg, begin, last, freeFirst, lastFree, end;
};

Header headerOf(const std::string& sqd) {
  return {le32(sqd, 4), le32(sqd, 104), le32(sqd, 108), le32(sqd, 112), le32(sqd, 116), le32(sqd, 120)};
}

// The message in the frame at `at` as a reader takes it: signature, a
// message frame, lengths that fit the frame and the file.
bool readMessageAt(const std::string& sqd, uint32_t at, ReaderMessage* out, uint32_t* next) {
  // Offsets below 256 would lie in the base header. The 64-bit sum keeps an offset near 2^32 from
  // wrapping round.
  if (at < 256 || uint64_t(at) + 28 > sqd.size() || le32(sqd, at) != kSignature || le16(sqd, at + 24) != 0)
    return false;
  uint32_t frameLength = le32(sqd, at + 12), msgLength = le32(sqd, at + 16), ctrlLength = le32(sqd, at + 20);
  // The test against 238, the size of the message header, comes before the subtraction, which
  // could otherwise wrap. With msgLength 300, ctrlLength may be at most 62.
  if (msgLength > frameLength || msgLength < 238 || ctrlLength > msgLength - 238 ||
      uint64_t(at) + 28 + msgLength > sqd.size())
    return false;
  uint64_t h = uint64_t(at) + 28;
  out->at = at;
  out->to = cString(sqd, h + 40, 36);
  out->subject = cString(sqd, h + 76, 72);
  out->text =
      cString(sqd, h + 238, ctrlLength) + "|" + cString(sqd, h + 238 + ctrlLength, msgLength - 238 - ctrlLength);
  *next = le32(sqd, at + 4);
  return true;
}

}  // namespace

std::vector<std::string> ReaderScan::readable() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // Index order comes first; the chain then adds messages whose key was not met before. Two frames
  // with equal subject, receiver and text become one entry.
  for (const std::vector<ReaderMessage>* list : {&byIndex, &byChain})
    for (const ReaderMessage& m : *list)
      if (seen.insert(m.key()).second) out.push_back(m.key());
  return out;
}

ReaderScan readAsReaders(const std::string& sqd, const std::string& sqi) {
  ReaderScan scan;
  if (sqd.size() < 256) return scan;
  Header h = headerOf(sqd);
  uint32_t next = 0;
  // Ends at the message count or at the last whole 12-byte record, whichever comes first.
  for (uint32_t k = 0; k < h.numMsg && uint64_t(k) * 12 + 12 <= sqi.size(); k++) {
    ReaderMessage m;
    if (!readMessageAt(sqd, le32(sqi, uint64_t(k) * 12), &m, &next)) break;
    scan.byIndex.push_back(m);
  }
  std::set<uint32_t> seen;
  // Three things end the walk: a zero link, as many frames as the header counts, or an offset seen
  // before, so a looped chain cannot run for ever. next is set by readMessageAt before the loop
  // step uses it.
  for (uint32_t at = h.begin; at != 0 && seen.size() < h.numMsg && seen.insert(at).second; at = next) {
    ReaderMessage m;
    if (!readMessageAt(sqd, at, &m, &next)) break;
    scan.byChain.push_back(m);
  }
  return scan;
}

std::vector<std::string> walkFrameOwnership(const std::string& sqd) {
  std::vector<std::string> problems;
  if (sqd.size() < 256) return {"no base header"};
  Header h = headerOf(sqd);
  if (h.end < 256 || h.end > sqd.size()) return {"the end of the frames " + hex(h.end) + " lies outside the file"};
  std::set<uint32_t> owned;
  for (uint32_t first : {h.begin, h.freeFirst}) {
    std::set<uint32_t> seen;
    // Follows the links without checking signatures. A link into the middle of a frame adds an
    // offset that the walk below does not meet as a frame start, so it vouches for no frame.
    for (uint32_t at = first; at != 0 && at + 28 <= h.end && seen.insert(at).second; at = le32(sqd, at + 4))
      owned.insert(at);
  }
  uint64_t at = 256;
  while (at < h.end) {
    if (at + 28 > h.end || le32(sqd, at) != kSignature) {
      // Without a valid frame here there is no length to step by, so the walk ends with this
      // problem.
      problems.push_back("no frame starts at " + hex(at));
      return problems;
    }
    // The stored length leaves out the 28-byte frame header: a frame at 0x100 with length 1308
    // ends at 256 + 28 + 1308 = 0x638, and is reported as 0x100..0x637.
    uint64_t end = at + 28 + le32(sqd, at + 12);
    if (end > h.end) {
      problems.push_back("the frame at " + hex(at) + " runs past the end of the frames");
      return problems;
    }
    // An unowned frame still has a usable length, so the walk goes on and can report several.
    if (!owned.count(uint32_t(at)))
      problems.push_back("bytes " + hex(at) + ".." + hex(end - 1) + " belong to no frame of either chain");
    at = end;
  }
  return problems;
}
