// One encoder and one finder for Quillox's recovery records.
#include "msgbase/recovery_record.h"

#include <cstring>

namespace {

// Indexed by the integer value of RecoveryType, so the rows must stay in the enum's order.
constexpr uint8_t kMagics[3][kRecoveryMagicSize] = {
    {'Q', 'X', 'R', 'E', 'C', 'S', 'U', 'N'},  // Squish undo record
    {'Q', 'X', 'R', 'E', 'C', 'S', 'L', 'K'},  // Squish link record
    {'Q', 'X', 'R', 'E', 'C', 'J', 'C', 'M'},  // JAM commit record
};

// Checks a whole record read into bytes; fills out->body when it is one.
bool takeRecord(const std::vector<uint8_t>& bytes, RecoveryType type, FoundRecord* out) {
  const uint8_t* magic = recoveryMagic(type);
  size_t size = bytes.size();
  // Comes first because the subtraction below would wrap on a shorter input and the compares would
  // read outside it.
  if (size < kRecoveryFrameSize) return false;
  uint32_t bodyLength = uint32_t(size - kRecoveryFrameSize);
  const uint8_t* tail = bytes.data() + size - kRecoveryTailSize;
  // The checksum covers head and body only; the tail's own length and magic are compared directly.
  if (std::memcmp(bytes.data(), magic, kRecoveryMagicSize) != 0 ||
      std::memcmp(tail + 8, magic, kRecoveryMagicSize) != 0 ||
      readU32(bytes.data() + kRecoveryMagicSize) != bodyLength || readU32(tail + 4) != bodyLength ||
      recordChecksum(bytes.data(), kRecoveryHeadSize + bodyLength) != readU32(tail))
    return false;
  out->found = true;
  out->body.assign(bytes.begin() + kRecoveryHeadSize, bytes.begin() + kRecoveryHeadSize + bodyLength);
  return true;
}

// Reads the record of bodyLength that starts at start; a record that does
// not check out is none, and only a failed read is a failure.
Status readRecord(const File& file, uint64_t start, uint32_t bodyLength, RecoveryType type, FoundRecord* out) {
  // Both finders hold bodyLength to maxBody and to the bytes available before calling, so a
  // damaged length can't ask for a huge buffer.
  std::vector<uint8_t> bytes(size_t(bodyLength) + kRecoveryFrameSize);
  Status status = readAt(file, bytes.data(), bytes.size(), start);
  if (!status.ok()) return status;
  if (takeRecord(bytes, type, out)) out->start = start;
  return {};
}

}  // namespace

const uint8_t* recoveryMagic(RecoveryType type) { return kMagics[int(type)]; }

// Length and magic stand at both ends, so a record can be found from its start or its end. A
// 100-byte body gives 128 bytes: magic at 0, length at 8, body at 12, checksum at 112, length at
// 116, magic at 120.
std::vector<uint8_t> encodeRecoveryRecord(RecoveryType type, const std::vector<uint8_t>& body) {
  const uint8_t* magic = recoveryMagic(type);
  std::vector<uint8_t> out(magic, magic + kRecoveryMagicSize);
  out.reserve(body.size() + kRecoveryFrameSize);
  appendU32(&out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // Must run before the tail is added: out then holds just magic, length and body, the range
  // takeRecord sums.
  appendU32(&out, recordChecksum(out.data(), out.size()));
  appendU32(&out, uint32_t(body.size()));
  out.insert(out.end(), magic, magic + kRecoveryMagicSize);
  return out;
}

// Finding no record is not a failure: the status is ok and out->found stays false.
Status findRecoveryRecordEndingAt(const File& file, uint64_t end, RecoveryType type, uint32_t maxBody,
                                  FoundRecord* out) {
  *out = FoundRecord{};
  if (end < kRecoveryFrameSize) return {};
  uint8_t tail[kRecoveryTailSize];
  Status status = readAt(file, tail, sizeof tail, end - kRecoveryTailSize);
  if (!status.ok()) return status;
  uint32_t bodyLength = readU32(tail + 4);
  if (std::memcmp(tail + 8, recoveryMagic(type), kRecoveryMagicSize) != 0 || bodyLength > maxBody ||
      end < uint64_t(bodyLength) + kRecoveryFrameSize)
    return {};
  // With end 1000 and a 100-byte body, start is 1000 - 100 - 28 = 872; the check above keeps this
  // from wrapping.
  uint64_t start = end - bodyLength - kRecoveryFrameSize;
  return readRecord(file, start, bodyLength, type, out);
}

Status findRecoveryRecordAt(const File& file, uint64_t start, uint64_t fileEnd, RecoveryType type, uint32_t maxBody,
                            FoundRecord* out) {
  *out = FoundRecord{};
  if (fileEnd < start || fileEnd - start < kRecoveryFrameSize) return {};
  uint8_t head[kRecoveryHeadSize];
  Status status = readAt(file, head, sizeof head, start);
  if (!status.ok()) return status;
  uint32_t bodyLength = readU32(head + kRecoveryMagicSize);
  // The record may stop short of fileEnd; bytes after it are ignored.
  if (std::memcmp(head, recoveryMagic(type), kRecoveryMagicSize) != 0 || bodyLength > maxBody ||
      fileEnd - start < uint64_t(bodyLength) + kRecoveryFrameSize)
    return {};
  return readRecord(file, start, bodyLength, type, out);
}
