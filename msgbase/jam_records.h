// JAM records decoded into plain structs, the JAM CRC, the conversion of a
// message between the library's header record and JAM's header, subfields
// and text, and the committed extent of a base.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/jam_format.h"
#include "msgbase/message_header.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

struct JamFixedHeader {
  uint8_t raw[jam::kFixedHeaderSize];  // bytes this program does not interpret, written back as read
  uint32_t dateCreated;
  uint32_t modCounter;
  uint32_t activeMsgs;
  uint32_t passwordCrc;
  uint32_t baseMsgNum;
};

// The open files of a JAM base (Area::impl) and what this session staged.
// Staged messages lie past the committed ends: texts from jdtEnd, headers
// from jhrEnd; their index records wait in stagedIndex for the commit.
struct JamArea {
  File jhr;
  File jdt;
  File jdx;
  File jlr;  // only opened to create it
  bool netmail = false;
  bool locked = false;      // we hold the lock on byte 0 of the .jhr
  bool staging = false;     // the fields below describe a transaction
  JamFixedHeader fixed{};   // as read under the lock when staging began
  uint32_t records = 0;     // committed index records
  uint64_t jhrEnd = 0;      // committed ends
  uint64_t jdtEnd = 0;
  uint64_t jhrAt = 0;       // where the next staged header and text go
  uint64_t jdtAt = 0;
  uint32_t stagedActive = 0;         // staged messages that count in ActiveMsgs
  std::vector<uint8_t> stagedIndex;  // their index records, written by the commit
};

struct JamMessageHeader {
  uint8_t signature[4];
  uint16_t revision;
  uint32_t subfieldLen;
  uint32_t msgidCrc;
  uint32_t replyCrc;
  uint32_t dateWritten;
  uint32_t dateProcessed;
  uint32_t messageNumber;
  uint32_t attribute;
  uint32_t txtOffset;
  uint32_t txtLen;
};

struct JamSubfield {
  uint16_t id;
  std::string data;
};

struct JamIndexRecord {
  uint32_t toCrc;
  uint32_t hdrOffset;
};

// CRC-32 of the bytes with A-Z folded to a-z, without the final inversion.
uint32_t jamCrc(const std::string& bytes);

void freshFixedHeader(uint32_t dateCreated, JamFixedHeader* fixed);
void encodeFixedHeader(const JamFixedHeader& fixed, uint8_t* bytes);
void decodeFixedHeader(const uint8_t* bytes, JamFixedHeader* fixed);
void decodeMessageHeader(const uint8_t* bytes, JamMessageHeader* header);
namespace jam {
void encodeIndex(const JamIndexRecord& record, uint8_t* bytes);
void decodeIndex(const uint8_t* bytes, JamIndexRecord* record);
}  // namespace jam

// The subfields of a header's subfield block; false when one runs past it.
bool decodeSubfields(const uint8_t* bytes, size_t length, std::vector<JamSubfield>* out);

// A message as JAM stores it: header bytes (76 and subfields) for .jhr, the
// text for .jdt, and the index record's receiver CRC.
struct JamMessageBytes {
  std::vector<uint8_t> header;
  std::string text;
  uint32_t toCrc;
  bool active;  // counts in ActiveMsgs
};
JamMessageBytes buildJamMessage(const MessageHeader& header, const std::string& control,
                                const std::string& text, bool netmail, uint32_t number,
                                uint32_t txtOffset);

// A stored JAM header, its subfields and its text as the library's record,
// control block and text.
void jamToStored(const JamMessageHeader& header, const std::vector<JamSubfield>& subfields,
                 const std::string& text, StoredMessage* out);

// Seconds since 1970 of a DOS date stamp's calendar fields taken as they are
// (JAM's local-time convention), and back.
uint32_t jamSecondsFromStamp(DateStamp stamp);
DateStamp jamStampFromSeconds(uint32_t seconds);

Status readFixedHeader(const File& jhr, JamFixedHeader* fixed);
Status readMessageHeader(const File& jhr, uint32_t offset, JamMessageHeader* header);
Status readIndexRecord(const File& jdx, uint32_t position, JamIndexRecord* record);

// What of the files is committed: the index records the fixed header counts
// (ActiveMsgs) and the header and text bytes they reach. An append stages
// text and header first and its index records just before the fixed header,
// so a post cut short leaves index records beyond ActiveMsgs and bytes past
// the last message; the next append cuts them back and readers ignore them.
struct JamExtent {
  uint32_t records = 0;   // committed index records
  uint64_t jhrEnd = jam::kFixedHeaderSize;
  uint64_t jdtEnd = 0;
  uint32_t tailRecords = 0;  // whole index records beyond `records`
};
Status committedExtent(const JamArea& jam, const JamFixedHeader& fixed, JamExtent* extent);

// The reading side of kJamFormat (jam_read.cpp).
struct Area;
Status jamList(Area* area, std::vector<uint32_t>* numbers);
Status jamRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> jamCheck(Area* area);
std::vector<std::string> jamNotes(Area* area);
