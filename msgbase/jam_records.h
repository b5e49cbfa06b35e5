// JAM records decoded into plain structs, the JAM CRC, the conversion of a
// message between the library's header record and JAM's header, subfields
// and text, and the committed extent of a base.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
// The .jdx decides what is stored: record k is message BaseMsgNum + k, and
// a message is stored when its index record names a whole header that is
// not marked deleted. A post gathers its texts in textBuffer and its
// headers, each marked deleted, in headerBuffer, and writes them past the
// ends of the files when a buffer fills (jam.cpp); its index records wait
// in stagedIndex for the commit.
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
  uint64_t jhrAt = 0;                 // where the next staged header goes
  uint64_t jdtAt = 0;                 // where the next staged text goes
  uint64_t jhrWritten = 0;            // the .jhr holds staged headers up to here
  uint64_t jdtWritten = 0;            // the .jdt holds staged texts up to here
  uint32_t stagedActive = 0;          // staged messages that count in ActiveMsgs
  std::string textBuffer;             // staged texts from jdtWritten on
  std::vector<uint8_t> headerBuffer;  // staged headers from jhrWritten on
  std::vector<uint8_t> stagedIndex;   // their index records, written by the commit
};

// What a post gathers before it writes: the texts, and the headers (which
// need their commit record written and synced first). Both are the bulk of
// a post's memory.
constexpr size_t kJamTextBufferSize = 256 * 1024;
constexpr size_t kJamHeaderBufferSize = 512 * 1024;

// Clears the deleted mark of the headers the index records name, in the
// region [start, end) of the .jhr, read and written back in blocks of
// kJamHeaderBufferSize (jam_recover.cpp).
Status clearDeletedMarks(const File& jhr, uint64_t start, uint64_t end, const std::vector<uint8_t>& records);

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
uint32_t jamCrc(std::string_view bytes);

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

// The commit record of a post (jam_recover.cpp, layout in jam_format.h).
struct JamCommit {
  uint32_t baseMsgNum = 0;
  uint32_t oldModCounter = 0;
  uint32_t oldActiveMsgs = 0;
  uint32_t first = 0;  // index record of the post's first message
  uint32_t count = 0;
  uint32_t active = 0;
  uint32_t jhrStart = 0, jhrEnd = 0;
  uint32_t jdtStart = 0, recordAt = 0;
  std::vector<uint8_t> records;  // count x 8-byte index records
};
std::vector<uint8_t> encodeJamCommit(const JamCommit& commit);

// What the end of the .jdt says about an earlier post of ours.
enum class JamCommitState {
  none,        // no commit record ends the .jdt
  stored,      // a record of a post that is stored; only the record is left
  unindexed,   // a post cut short before its index: its staged bytes go
  unfinished,  // a post cut short in or after its index: it is completed
  mismatch,    // a record that does not belong to this base as it is now
};
struct JamCommitFinding {
  JamCommitState state = JamCommitState::none;
  JamCommit commit;
  std::string why;  // for mismatch: which part of the base disagrees
};
// Reads and judges the commit record at the end of the .jdt against every
// file; writes nothing. Fails only when a file cannot be read.
Status findJamCommit(const JamArea& jam, JamCommitFinding* out);
// Under the lock, before anything is staged: settles a commit record of
// ours (completes the post, or cuts back what a post that wrote none of its
// index staged, or drops the record of a stored post) and fills *shape with
// the index as it is afterwards. A record that does not match the base is
// left alone.
Status jamRollForward(JamArea* jam, JamIndexShape* shape);
// A commit left unsettled, as the note check shows; empty when none.
std::string jamPendingCommit(const JamArea& jam);
// A commit record at the end of the .jdt that does not belong to this base,
// as the note check shows; empty when none.
std::string jamForeignCommit(const JamArea& jam);

// The lock's check of the headers after the last one the index names
// (jam_lock.cpp): every whole one there is marked deleted. Fails with code
// corrupt, nothing written, for one that is not: the index lost it (among
// them a lost index: an empty .jdx while the .jhr holds headers).
Status verifyJamUnindexedTail(const JamArea& jam, const JamIndexShape& shape);
// The same as a sentence for check; empty when sound.
std::string jamUnindexedTailProblem(const JamArea& jam, const JamIndexShape& shape);

// The reading side of kJamFormat (jam_read.cpp).
struct Area;
Status jamList(Area* area, std::vector<uint32_t>* numbers);
Status jamRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> jamCheck(Area* area);
std::vector<std::string> jamNotes(Area* area);
