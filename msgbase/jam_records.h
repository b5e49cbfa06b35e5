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
// The .jdx decides what is stored: record k is message BaseMsgNum + k. A
// post stages texts and headers past the ends of the files as found under
// the lock (jdtStart, jhrStart) and keeps their index records in
// stagedIndex until the commit writes them after the last whole record.
struct JamArea {
  File jhr;
  File jdt;
  File jdx;
  File jlr;  // only opened to create it
  bool netmail = false;
  bool locked = false;     // we hold the lock on byte 0 of the .jhr
  bool staging = false;    // the fields below describe a transaction
  JamFixedHeader fixed{};  // as read under the lock when staging began
  uint32_t records = 0;    // whole index records when staging began
  uint64_t jhrStart = 0;   // file ends when staging began: an abort cuts back to them
  uint64_t jdtStart = 0;
  uint64_t jdxStart = 0;
  uint64_t jhrAt = 0;  // where the next staged header and text go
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
JamMessageBytes buildJamMessage(const MessageHeader& header, const std::string& control, const std::string& text,
                                bool netmail, uint32_t number, uint32_t txtOffset);

// A stored JAM header, its subfields and its text as the library's record,
// control block and text.
void jamToStored(const JamMessageHeader& header, const std::vector<JamSubfield>& subfields, const std::string& text,
                 StoredMessage* out);

// Seconds since 1970 of a DOS date stamp's calendar fields taken as they are
// (JAM's local-time convention), and back.
uint32_t jamSecondsFromStamp(DateStamp stamp);
DateStamp jamStampFromSeconds(uint32_t seconds);

Status readFixedHeader(const File& jhr, JamFixedHeader* fixed);
Status readMessageHeader(const File& jhr, uint32_t offset, JamMessageHeader* header);
Status readIndexRecord(const File& jdx, uint32_t position, JamIndexRecord* record);

// The whole index records of the .jdx and the bytes of a partial record
// after them (a torn index write). Fails when the sizes cannot be told.
struct JamIndexShape {
  uint32_t records = 0;
  uint32_t fragment = 0;
};
Status indexShape(const JamArea& jam, JamIndexShape* shape);

// A message read whole as stored under index record k.
struct JamRawMessage {
  JamIndexRecord record;
  JamMessageHeader header;
  std::vector<JamSubfield> subfields;
  std::string text;
};

// The fixed header's own damage; empty when sound (jam_verify.cpp).
std::string jamFixedProblem(const JamFixedHeader& fixed);
// What is wrong with the message under index record k: its header, subfields,
// text range, MessageNumber, revision and CRCs. Empty when sound; *present
// false when the record names no message (both fields 0xFFFFFFFF) or the
// header could not be found. check judges every record with it, the append
// the last few.
std::string jamMessageProblem(const JamArea& jam, const JamFixedHeader& fixed, uint32_t k, JamRawMessage* out,
                              bool* present);
// Index records the append verifies before it writes: the ones at the end,
// whose numbering and bytes it continues. A bounded number, so that a post
// costs the same in any base; check walks them all.
constexpr uint32_t kJamTailVerified = 16;
// The check before the first append of a run, under the lock: the files are
// regular and writable, the fixed header sound, the .jdx whole records, and
// the last kJamTailVerified messages sound. Fails with code corrupt for
// damage (nothing has been written), invalid for a file that cannot be written.
Status verifyJamTail(const JamArea& jam, const JamFixedHeader& fixed, const JamIndexShape& shape);

// The commit record of a post (jam_recover.cpp): written after the staged
// headers in the .jhr, synced with them before any index record, and cut
// after the commit. It names the index records the post adds, so that the
// next lock can finish a commit that a crash cut short after some of them.
std::vector<uint8_t> encodeJamIntent(const JamFixedHeader& fixed, uint32_t firstRecord,
                                     const std::vector<uint8_t>& records);
// Under the lock, before anything is staged: finishes the commit of a post
// that wrote part of its index (writes the rest, and the fixed header with
// ActiveMsgs and ModCounter raised) and fills *shape with the index as it
// is afterwards. A post that wrote none of its index is left as it is: its
// staged bytes are referenced by nothing.
Status jamRollForward(JamArea* jam, JamIndexShape* shape);
// A commit left unfinished, as the note check shows; empty when none.
std::string jamPendingCommit(const JamArea& jam);

// The reading side of kJamFormat (jam_read.cpp).
struct Area;
Status jamList(Area* area, std::vector<uint32_t>* numbers);
Status jamRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> jamCheck(Area* area);
std::vector<std::string> jamNotes(Area* area);
