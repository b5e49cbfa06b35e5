// Decoding and encoding of JAM records, the JAM CRC, and the shape of the
// index.
#include "msgbase/jam_records.h"

#include <cstring>

#include "platform/ascii.h"

using namespace jam;

namespace {

// The CRC-32 step of each byte value, worked out once: a post takes the CRC
// of two or three fields per message.
struct CrcTable {
  uint32_t step[256];
  // Value-initialising step lets this run as a constant expression, so kCrcTable can be constexpr
  // and needs no set-up at run time.
  constexpr CrcTable() : step() {
    for (uint32_t v = 0; v < 256; v++) {
      uint32_t crc = v;
      // Bits leave at the low end, so the polynomial is in its reflected form. For v = 0x80, seven
      // shifts bring the bit down to 1 and the eighth yields 0xEDB88320, which is step[0x80].
      for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
      step[v] = crc;
    }
  }
};
constexpr CrcTable kCrcTable;

}  // namespace

uint32_t jamCrc(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  // Folding each byte here makes "Sysop" and "SYSOP" give the same value. Empty input skips the
  // loop and returns kNoCrc, so a CRC alone can't show that an index record is vacant; readers
  // test hdrOffset for that.
  for (unsigned char c : bytes) crc = kCrcTable.step[(crc ^ uint8_t(asciiLower(char(c)))) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Goes through the byte image and decodes it, so that raw and the decoded fields agree from the
// start. ModCounter, ActiveMsgs and the reserved bytes come out as 0 from the cleared buffer.
void freshFixedHeader(uint32_t dateCreated, JamFixedHeader* fixed) {
  uint8_t bytes[kFixedHeaderSize] = {};
  std::memcpy(bytes + kFixedSignatureOffset, kSignature, sizeof kSignature);
  writeU32(bytes + kFixedDateCreatedOffset, dateCreated);
  writeU32(bytes + kFixedPasswordCrcOffset, kNoCrc);
  writeU32(bytes + kFixedBaseMsgNumOffset, kFreshBaseMsgNum);
  decodeFixedHeader(bytes, fixed);
}

void encodeFixedHeader(const JamFixedHeader& fixed, uint8_t* bytes) {
  // The raw copy has to come first: it supplies the signature and reserved bytes, and the writes
  // below replace the old counters in it. Copied last, it would undo every changed field.
  std::memcpy(bytes, fixed.raw, kFixedHeaderSize);
  writeU32(bytes + kFixedDateCreatedOffset, fixed.dateCreated);
  writeU32(bytes + kFixedModCounterOffset, fixed.modCounter);
  writeU32(bytes + kFixedActiveMsgsOffset, fixed.activeMsgs);
  writeU32(bytes + kFixedPasswordCrcOffset, fixed.passwordCrc);
  writeU32(bytes + kFixedBaseMsgNumOffset, fixed.baseMsgNum);
}

void decodeFixedHeader(const uint8_t* bytes, JamFixedHeader* fixed) {
  std::memcpy(fixed->raw, bytes, kFixedHeaderSize);
  fixed->dateCreated = readU32(bytes + kFixedDateCreatedOffset);
  fixed->modCounter = readU32(bytes + kFixedModCounterOffset);
  fixed->activeMsgs = readU32(bytes + kFixedActiveMsgsOffset);
  fixed->passwordCrc = readU32(bytes + kFixedPasswordCrcOffset);
  fixed->baseMsgNum = readU32(bytes + kFixedBaseMsgNumOffset);
}

// Only copies: the signature is left for the caller to compare. Reply links, read count and cost
// are not kept, so a stored header can't be rebuilt from this struct.
void decodeMessageHeader(const uint8_t* bytes, JamMessageHeader* header) {
  std::memcpy(header->signature, bytes + kMsgSignatureOffset, 4);
  header->revision = readU16(bytes + kMsgRevisionOffset);
  header->subfieldLen = readU32(bytes + kMsgSubfieldLenOffset);
  header->msgidCrc = readU32(bytes + kMsgMsgidCrcOffset);
  header->replyCrc = readU32(bytes + kMsgReplyCrcOffset);
  header->dateWritten = readU32(bytes + kMsgDateWrittenOffset);
  header->dateProcessed = readU32(bytes + kMsgDateProcessedOffset);
  header->messageNumber = readU32(bytes + kMsgNumberOffset);
  header->attribute = readU32(bytes + kMsgAttributeOffset);
  header->txtOffset = readU32(bytes + kMsgTxtOffsetOffset);
  header->txtLen = readU32(bytes + kMsgTxtLenOffset);
}

void jam::encodeIndex(const JamIndexRecord& record, uint8_t* bytes) {
  writeU32(bytes + kIndexToCrcOffset, record.toCrc);
  writeU32(bytes + kIndexHdrOffsetOffset, record.hdrOffset);
}

void jam::decodeIndex(const uint8_t* bytes, JamIndexRecord* record) {
  record->toCrc = readU32(bytes + kIndexToCrcOffset);
  record->hdrOffset = readU32(bytes + kIndexHdrOffsetOffset);
}

// Keeps at <= length throughout. On false, out still holds the subfields decoded before the bad
// one.
bool decodeSubfields(const uint8_t* bytes, size_t length, std::vector<JamSubfield>* out) {
  out->clear();
  size_t at = 0;
  while (at < length) {
    if (length - at < kSubfieldHeaderSize) return false;
    uint32_t datlen = readU32(bytes + at + kSubfieldLengthOffset);
    // Compared by subtraction, since adding a damaged datlen near 4 GiB could wrap. With length 20
    // and a first datlen of 4, at becomes 12; the next subfield then fits only with datlen 0.
    if (datlen > length - at - kSubfieldHeaderSize) return false;
    const char* data = reinterpret_cast<const char*>(bytes + at + kSubfieldHeaderSize);
    out->push_back({readU16(bytes + at + kSubfieldLoIdOffset), std::string(data, datlen)});
    at += kSubfieldHeaderSize + datlen;
  }
  return true;
}

Status readFixedHeader(const File& jhr, JamFixedHeader* fixed) {
  uint8_t bytes[kFixedHeaderSize];
  Status status = readAt(jhr, bytes, sizeof bytes, 0);
  if (status.ok()) decodeFixedHeader(bytes, fixed);
  return status;
}

Status readMessageHeader(const File& jhr, uint32_t offset, JamMessageHeader* header) {
  uint8_t bytes[kMessageHeaderSize];
  Status status = readAt(jhr, bytes, sizeof bytes, offset);
  if (status.ok()) decodeMessageHeader(bytes, header);
  return status;
}

Status readIndexRecord(const File& jdx, uint32_t position, JamIndexRecord* record) {
  uint8_t bytes[kIndexRecordSize];
  // Widened before multiplying: in 32 bits, position 0x20000000 would wrap to offset 0 and read
  // the first record.
  Status status = readAt(jdx, bytes, sizeof bytes, uint64_t(position) * kIndexRecordSize);
  if (status.ok()) decodeIndex(bytes, record);
  return status;
}

// The shape is reset first, so a failure leaves 0 records, which looks like an empty index; the
// status must be checked.
Status indexShape(const JamArea& jam, JamIndexShape* shape) {
  *shape = JamIndexShape{};
  uint64_t size = 0;
  Status status = fileSize(jam.jdx, &size);
  if (!status.ok()) return status;
  // Must precede the narrowing below, which would otherwise drop the high bits of the count.
  if (size / kIndexRecordSize > 0xFFFFFFFFu)
    return failure(StatusCode::corrupt, jam.jdx.path, "more index records than message numbers");
  // A .jdx of 29 bytes gives 3 records and a fragment of 5.
  shape->records = uint32_t(size / kIndexRecordSize);
  shape->fragment = uint32_t(size % kIndexRecordSize);
  return {};
}
