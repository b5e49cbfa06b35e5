// Finishing a JAM commit that a crash cut short.
//
// A post's texts and headers, and after them its commit record (jam_format.h),
// are synced before the first index record is written, so whatever of the
// index a crash leaves names whole messages. Readers number messages by the
// .jdx, and a record they may have seen is never taken back: the next lock
// rolls the post forward instead.
//   - No index record of the post reached the .jdx: nothing is visible; the
//     staged bytes stay where they are, referenced by nothing, and the next
//     post appends after them.
//   - Some did (a torn index write: the first k of N records, perhaps with a
//     partial record after them): the records that are missing, and the
//     partial one, are written from the commit record, then the fixed header
//     with ActiveMsgs and ModCounter raised.
//   - All did, but the fixed header was not written: it is written.
// The commit record is found at the end of the .jhr in a constant number of
// reads, and only while it is the last thing there: any later header, ours or
// another program's, means that the post was settled before.
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/jam_records.h"
#include "msgbase/recovery_record.h"
#include "platform/platform.h"

using namespace jam;

namespace {

struct Intent {
  uint32_t first = 0;  // index record of the post's first message
  uint32_t count = 0;
  uint32_t active = 0;  // of them, counted in ActiveMsgs
  uint32_t oldModCounter = 0;
  uint32_t oldActiveMsgs = 0;
  std::vector<uint8_t> records;  // count x 8 bytes
};

// The commit record at the end of the .jhr; false when there is none.
bool findIntent(const JamArea& jam, Intent* intent) {
  int64_t size = fileSizeOr(jam.jhr, -1);
  int64_t least = int64_t(kFixedHeaderSize) + kIntentHeadSize + kIntentTrailerSize;
  if (size < least) return false;
  uint8_t trailer[kIntentTrailerSize];
  if (!readAt(jam.jhr, trailer, sizeof trailer, uint64_t(size) - kIntentTrailerSize)) return false;
  uint32_t length = readU32(trailer + kIntentLengthOffset);
  if (std::memcmp(trailer + kIntentTrailerMagicOffset, kIntentMagic, sizeof kIntentMagic) != 0) return false;
  if (length < kIntentHeadSize + kIntentTrailerSize || int64_t(length) > size - int64_t(kFixedHeaderSize) ||
      (length - kIntentHeadSize - kIntentTrailerSize) % kIndexRecordSize != 0)
    return false;
  std::vector<uint8_t> bytes(length);
  if (!readAt(jam.jhr, bytes.data(), length, uint64_t(size) - length)) return false;
  const uint8_t* p = bytes.data();
  if (std::memcmp(p + kIntentMagicOffset, kIntentMagic, sizeof kIntentMagic) != 0) return false;
  if (recordChecksum(p, length - kIntentTrailerSize) != readU32(trailer + kIntentSumOffset)) return false;
  intent->first = readU32(p + kIntentFirstOffset);
  intent->count = readU32(p + kIntentCountOffset);
  intent->active = readU32(p + kIntentActiveOffset);
  intent->oldModCounter = readU32(p + kIntentOldModCounterOffset);
  intent->oldActiveMsgs = readU32(p + kIntentOldActiveOffset);
  if (uint64_t(intent->count) * kIndexRecordSize != length - kIntentHeadSize - kIntentTrailerSize) return false;
  intent->records.assign(bytes.begin() + kIntentHeadSize, bytes.end() - kIntentTrailerSize);
  return intent->count > 0;
}

// How much of the post's index is in the .jdx: the bytes from its first
// record that match the commit record. -1 when the index holds anything
// else there (another program's records, or fewer records than before).
int64_t writtenOf(const JamArea& jam, const Intent& intent, const JamIndexShape& shape) {
  uint64_t size = uint64_t(shape.records) * kIndexRecordSize + shape.fragment;
  uint64_t start = uint64_t(intent.first) * kIndexRecordSize;
  if (size < start || size > start + intent.records.size()) return -1;
  std::vector<uint8_t> written(size - start);
  if (!written.empty() && !readAt(jam.jdx, written.data(), written.size(), start)) return -1;
  if (!written.empty() && std::memcmp(written.data(), intent.records.data(), written.size()) != 0) return -1;
  return int64_t(written.size());
}

}  // namespace

std::vector<uint8_t> encodeJamIntent(const JamFixedHeader& fixed, uint32_t firstRecord,
                                     const std::vector<uint8_t>& records) {
  std::vector<uint8_t> out(kIntentMagic, kIntentMagic + sizeof kIntentMagic);
  uint32_t count = uint32_t(records.size() / kIndexRecordSize);
  appendU32(&out, firstRecord);
  appendU32(&out, count);
  appendU32(&out, count);  // a post stores no deleted message
  appendU32(&out, fixed.modCounter);
  appendU32(&out, fixed.activeMsgs);
  out.insert(out.end(), records.begin(), records.end());
  uint32_t length = uint32_t(out.size() + kIntentTrailerSize);
  appendU32(&out, recordChecksum(out.data(), out.size()));
  appendU32(&out, length);
  out.insert(out.end(), kIntentMagic, kIntentMagic + sizeof kIntentMagic);
  return out;
}

Status jamRollForward(JamArea* jam, JamIndexShape* shape) {
  Status status = indexShape(*jam, shape);
  Intent intent;
  if (!status || !findIntent(*jam, &intent)) return status;
  int64_t written = writtenOf(*jam, intent, *shape);
  if (written <= 0) return {};  // none of the post is visible, or it is not ours to finish
  if (size_t(written) < intent.records.size()) {
    uint64_t at = uint64_t(shape->records) * kIndexRecordSize;  // overwrites the partial record
    size_t from = size_t(at - uint64_t(intent.first) * kIndexRecordSize);
    status = writeAt(jam->jdx, intent.records.data() + from, intent.records.size() - from, at);
    if (status) status = syncFile(jam->jdx);
    if (!status) return status;
  }
  JamFixedHeader fixed;
  status = readFixedHeader(jam->jhr, &fixed);
  if (status && fixed.modCounter == intent.oldModCounter && fixed.activeMsgs == intent.oldActiveMsgs) {
    fixed.activeMsgs += intent.active;
    fixed.modCounter += intent.count;
    uint8_t bytes[kFixedHeaderSize];
    encodeFixedHeader(fixed, bytes);
    status = writeAt(jam->jhr, bytes, sizeof bytes, 0);
    if (status) status = syncFile(jam->jhr);
  }
  if (status) status = indexShape(*jam, shape);
  return status;
}

std::string jamPendingCommit(const JamArea& jam) {
  JamIndexShape shape;
  Intent intent;
  if (!indexShape(jam, &shape) || !findIntent(jam, &intent)) return "";
  int64_t written = writtenOf(jam, intent, shape);
  if (written <= 0) return "";
  JamFixedHeader fixed;
  bool counted = readFixedHeader(jam.jhr, &fixed) &&
                 !(fixed.modCounter == intent.oldModCounter && fixed.activeMsgs == intent.oldActiveMsgs);
  if (size_t(written) == intent.records.size() && counted) return "";
  return "a post of " + std::to_string(intent.count) + " messages from index record " + std::to_string(intent.first) +
         " was cut short in its commit (" + std::to_string(written) + " of " + std::to_string(intent.records.size()) +
         " index bytes" + (counted ? "" : ", fixed header not yet counted") + "); the next post finishes it";
}
