// What the lock asks of the headers past the last one the index names.
//
// The JAM document wants header records one after another from the fixed
// header, and every header no index record names marked deleted. A post
// appends its headers after the last one in the .jhr, so it depends on
// both: a header there that is not marked deleted is a message the index
// has lost (a .jdx emptied or cut short), and appending past it would let a
// rebuilt index bring it back in the place of ours. Such a base is refused
// and left to repair. The walk starts after the header the last index
// record names, so in a sound base it reads nothing, and stops at the first
// bytes that are no whole header: no reader can take those for a message,
// and an append after them does not depend on them.
#include <cstring>
#include <string>

#include "msgbase/jam_records.h"
#include "platform/platform.h"

using namespace jam;

namespace {

// Where the headers no index record names begin: after the header of the
// last record that names one, looking back as far as the append check
// does. False when none of those records names a header (nothing to start
// from within the bound).
bool unindexedStart(const JamArea& jam, const JamIndexShape& shape, uint64_t* at) {
  if (shape.records == 0) {
    *at = kFixedHeaderSize;
    return true;
  }
  uint32_t stop = shape.records > kJamTailVerified ? shape.records - kJamTailVerified : 0;
  for (uint32_t k = shape.records; k > stop; k--) {
    JamIndexRecord record;
    JamMessageHeader header;
    if (!readIndexRecord(jam.jdx, k - 1, &record).ok()) return false;
    if (record.hdrOffset == kIndexNone) continue;
    if (!readMessageHeader(jam.jhr, record.hdrOffset, &header).ok()) return false;
    *at = uint64_t(record.hdrOffset) + kMessageHeaderSize + header.subfieldLen;
    return true;
  }
  return false;
}

}  // namespace

std::string jamUnindexedTailProblem(const JamArea& jam, const JamIndexShape& shape) {
  uint64_t at = 0;
  int64_t signedSize = fileSizeOr(jam.jhr, -1);
  if (signedSize < 0) return "the size of the .jhr cannot be read";
  uint64_t size = uint64_t(signedSize);
  if (!unindexedStart(jam, shape, &at)) return "";
  while (at < size) {
    JamMessageHeader header;
    if (size - at < kMessageHeaderSize || !readMessageHeader(jam.jhr, uint32_t(at), &header).ok() ||
        std::memcmp(header.signature, kSignature, 4) != 0 || at + kMessageHeaderSize + header.subfieldLen > size)
      return "";  // no header a reader could take for a message; check notes the bytes
    if (!(header.attribute & kMsgDeleted)) {
      if (shape.records == 0)
        return "the index is empty, but the .jhr holds messages (the first header at byte " + decimal(at) +
               "): the index was lost";
      return "the message header at byte " + decimal(at) + " (message " + decimal(header.messageNumber) +
             ") is named by no index record and not marked deleted: the index lost it";
    }
    at += kMessageHeaderSize + header.subfieldLen;
  }
  return "";
}

Status verifyJamUnindexedTail(const JamArea& jam, const JamIndexShape& shape) {
  std::string problem = jamUnindexedTailProblem(jam, shape);
  if (problem.empty()) return {};
  return failure(StatusCode::corrupt, jam.jhr.path, problem + "; the base is damaged, nothing was written");
}
