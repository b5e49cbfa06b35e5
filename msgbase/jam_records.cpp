// Decoding and encoding of JAM records, the JAM CRC, and the committed extent
// of a base.
#include "msgbase/jam_records.h"

#include <cstring>

using namespace jam;

uint32_t jamCrc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
    crc ^= c;
    for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

void freshFixedHeader(uint32_t dateCreated, JamFixedHeader* fixed) {
  uint8_t bytes[kFixedHeaderSize] = {};
  std::memcpy(bytes + kFixedSignatureOffset, kSignature, sizeof kSignature);
  writeU32(bytes + kFixedDateCreatedOffset, dateCreated);
  writeU32(bytes + kFixedPasswordCrcOffset, kNoCrc);
  writeU32(bytes + kFixedBaseMsgNumOffset, kFreshBaseMsgNum);
  decodeFixedHeader(bytes, fixed);
}

void encodeFixedHeader(const JamFixedHeader& fixed, uint8_t* bytes) {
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

bool decodeSubfields(const uint8_t* bytes, size_t length, std::vector<JamSubfield>* out) {
  out->clear();
  size_t at = 0;
  while (at < length) {
    if (length - at < kSubfieldHeaderSize) return false;
    uint32_t datlen = readU32(bytes + at + kSubfieldLengthOffset);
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
  if (status) decodeFixedHeader(bytes, fixed);
  return status;
}

Status readMessageHeader(const File& jhr, uint32_t offset, JamMessageHeader* header) {
  uint8_t bytes[kMessageHeaderSize];
  Status status = readAt(jhr, bytes, sizeof bytes, offset);
  if (status) decodeMessageHeader(bytes, header);
  return status;
}

Status readIndexRecord(const File& jdx, uint32_t position, JamIndexRecord* record) {
  uint8_t bytes[kIndexRecordSize];
  Status status = readAt(jdx, bytes, sizeof bytes, uint64_t(position) * kIndexRecordSize);
  if (status) decodeIndex(bytes, record);
  return status;
}

namespace {

struct RecordReach {
  bool active = false;
  uint64_t jhrEnd = 0;
  uint64_t jdtEnd = 0;
};

Status reachOf(const JamArea& jam, uint32_t position, RecordReach* reach) {
  JamIndexRecord record;
  Status status = readIndexRecord(jam.jdx, position, &record);
  if (!status) return status;
  *reach = RecordReach{};
  if (record.hdrOffset == kIndexNone) return {};  // a number without a message
  JamMessageHeader header;
  status = readMessageHeader(jam.jhr, record.hdrOffset, &header);
  if (!status) return status;
  if (std::memcmp(header.signature, kSignature, 4) != 0)
    return failure(StatusCode::corrupt, jam.jhr.path,
                   "index record " + std::to_string(position) + " points at " +
                       std::to_string(record.hdrOffset) + ", which holds no message header");
  reach->active = !(header.attribute & kMsgDeleted);
  reach->jhrEnd = uint64_t(record.hdrOffset) + kMessageHeaderSize + header.subfieldLen;
  reach->jdtEnd = uint64_t(header.txtOffset) + header.txtLen;
  return {};
}

}  // namespace

Status committedExtent(const JamArea& jam, const JamFixedHeader& fixed, JamExtent* extent) {
  *extent = JamExtent{};
  int64_t jdxSize = fileSizeOr(jam.jdx, -1);
  int64_t jhrSize = fileSizeOr(jam.jhr, -1);
  int64_t jdtSize = fileSizeOr(jam.jdt, -1);
  if (jdxSize < 0 || jhrSize < 0 || jdtSize < 0)
    return failure(StatusCode::ioError, jam.jhr.path, "cannot tell the size of the base files");
  uint64_t all = uint64_t(jdxSize) / kIndexRecordSize;
  if (all > 0xFFFFFFFFu) return failure(StatusCode::corrupt, jam.jdx.path, "more index records than numbers");
  uint32_t records = uint32_t(all);

  // Every record counts in ActiveMsgs unless deleted, so with no more records
  // than ActiveMsgs there is neither a tail nor a deleted message, and the
  // last message reaches furthest; anything else needs a look at every header.
  bool scan = records > fixed.activeMsgs;
  RecordReach last;
  if (!scan && records > 0) {
    Status status = reachOf(jam, records - 1, &last);
    if (!status) return status;
    if (last.jhrEnd == 0) scan = true;
  }
  if (!scan) {
    extent->records = records;
    extent->jhrEnd = records > 0 ? last.jhrEnd : kFixedHeaderSize;
    extent->jdtEnd = last.jdtEnd;
    if (uint64_t(jhrSize) <= extent->jhrEnd && uint64_t(jdtSize) <= extent->jdtEnd) return {};
  }

  std::vector<RecordReach> reaches(records);
  for (uint32_t k = 0; k < records; k++) {
    Status status = reachOf(jam, k, &reaches[k]);
    if (!status) return status;
  }
  // Staged messages are never deleted ones: the committed records end after
  // the ActiveMsgs-th active one and any deleted ones right behind it.
  uint32_t committed = records;
  if (records > fixed.activeMsgs) {
    uint32_t active = 0;
    committed = 0;
    while (committed < records && active < fixed.activeMsgs) active += reaches[committed++].active;
    while (committed < records && !reaches[committed].active) committed++;
  }
  extent->records = committed;
  extent->jhrEnd = kFixedHeaderSize;
  extent->jdtEnd = 0;
  for (uint32_t k = 0; k < committed; k++) {
    if (reaches[k].jhrEnd > extent->jhrEnd) extent->jhrEnd = reaches[k].jhrEnd;
    if (reaches[k].jdtEnd > extent->jdtEnd) extent->jdtEnd = reaches[k].jdtEnd;
  }
  extent->tailRecords = records - committed;
  return {};
}
