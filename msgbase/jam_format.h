// The JAM message base on disk: BASE.jhr (fixed header, then message headers
// with their subfields), BASE.jdt (texts), BASE.jdx (one 8-byte index record
// per message number) and BASE.jlr (lastread records). All numbers are
// little-endian. Offsets are from the start of the record they belong to.
#pragma once

#include <cstdint>

namespace jam {

// ---- files (found in any case; created with these lower-case extensions)
constexpr const char* kHeaderExtension = ".jhr";    // fixed header, message headers
constexpr const char* kTextExtension = ".jdt";      // message texts
constexpr const char* kIndexExtension = ".jdx";     // index records
constexpr const char* kLastReadExtension = ".jlr";  // lastread records, created empty

constexpr uint8_t kSignature[4] = {'J', 'A', 'M', 0};  // starts the fixed header and every message header

// ---- fixed header (offset 0 of .jhr)
constexpr uint32_t kFixedHeaderSize = 1024;       // the first message header follows it
constexpr uint32_t kFixedSignatureOffset = 0;     // 4 bytes kSignature
constexpr uint32_t kFixedDateCreatedOffset = 4;   // u32 seconds since 1970 of creation
constexpr uint32_t kFixedModCounterOffset = 8;    // u32 +1 per change, wrapping
constexpr uint32_t kFixedActiveMsgsOffset = 12;   // u32 messages not marked deleted
constexpr uint32_t kFixedPasswordCrcOffset = 16;  // u32 CRC of the base password, kNoCrc = none
constexpr uint32_t kFixedBaseMsgNumOffset = 20;   // u32 number of index record 0
// bytes 24..1023 are reserved and zero

constexpr uint32_t kFreshBaseMsgNum = 1;  // BaseMsgNum of a new base

// ---- message header (76 bytes, then SubfieldLen bytes of subfields)
constexpr uint32_t kMessageHeaderSize = 76;
constexpr uint32_t kMsgSignatureOffset = 0;       // 4 bytes kSignature
constexpr uint32_t kMsgRevisionOffset = 4;        // u16 kRevision
constexpr uint32_t kMsgReservedWordOffset = 6;    // u16 0
constexpr uint32_t kMsgSubfieldLenOffset = 8;     // u32 bytes of all subfields
constexpr uint32_t kMsgTimesReadOffset = 12;      // u32 0
constexpr uint32_t kMsgMsgidCrcOffset = 16;       // u32 CRC of the MSGID value, kNoCrc = none
constexpr uint32_t kMsgReplyCrcOffset = 20;       // u32 CRC of the REPLY value, kNoCrc = none
constexpr uint32_t kMsgReplyToOffset = 24;        // u32 number this replies to, 0
constexpr uint32_t kMsgReply1stOffset = 28;       // u32 number of the first reply, 0
constexpr uint32_t kMsgReplyNextOffset = 32;      // u32 number of the next sibling reply, 0
constexpr uint32_t kMsgDateWrittenOffset = 36;    // u32 seconds since 1970, local time
constexpr uint32_t kMsgDateReceivedOffset = 40;   // u32 read by the addressee, 0
constexpr uint32_t kMsgDateProcessedOffset = 44;  // u32 processed; a local post: when written
constexpr uint32_t kMsgNumberOffset = 48;         // u32 BaseMsgNum + index record position
constexpr uint32_t kMsgAttributeOffset = 52;      // u32 kMsg... bits below
constexpr uint32_t kMsgAttribute2Offset = 56;     // u32 0
constexpr uint32_t kMsgTxtOffsetOffset = 60;      // u32 offset of the text in .jdt
constexpr uint32_t kMsgTxtLenOffset = 64;         // u32 text bytes
constexpr uint32_t kMsgPasswordCrcOffset = 68;    // u32 kNoCrc
constexpr uint32_t kMsgCostOffset = 72;           // u32 0

constexpr uint16_t kRevision = 1;
constexpr uint32_t kNoCrc = 0xFFFFFFFF;  // "none" for every CRC field (also the CRC of "")

// ---- subfield: u16 LoID, u16 HiID (0), u32 datlen, then datlen bytes (no NUL)
constexpr uint32_t kSubfieldHeaderSize = 8;
constexpr uint32_t kSubfieldLoIdOffset = 0;
constexpr uint32_t kSubfieldHiIdOffset = 2;
constexpr uint32_t kSubfieldLengthOffset = 4;

constexpr uint16_t kOriginAddress = 0;  // zone:net/node[.point]
constexpr uint16_t kDestAddress = 1;    // netmail only
constexpr uint16_t kSenderName = 2;
constexpr uint16_t kReceiverName = 3;  // its CRC goes into the index record
constexpr uint16_t kMsgid = 4;         // MSGID value only
constexpr uint16_t kReplyId = 5;
constexpr uint16_t kSubject = 6;
constexpr uint16_t kPid = 7;
constexpr uint16_t kFtsKludge = 2000;  // any other control line, without ^A
constexpr uint16_t kSeenBy2d = 2001;   // one SEEN-BY line's data, without "SEEN-BY: "
constexpr uint16_t kPath2d = 2002;     // one PATH line's data, without "^APATH: "

// ---- index record (.jdx)
constexpr uint32_t kIndexRecordSize = 8;
constexpr uint32_t kIndexToCrcOffset = 0;      // u32 CRC of the lower-cased receiver name
constexpr uint32_t kIndexHdrOffsetOffset = 4;  // u32 offset of the message header in .jhr
constexpr uint32_t kIndexNone = 0xFFFFFFFF;    // both fields: no message under this number

// ---- commit record: not JAM, this program's own, in the recovery framing
// of recovery_record.h (type RecoveryType::jamCommit). A post writes it at
// the end of the .jdt, after the texts it staged: JAM readers reach .jdt
// bytes only through a header's TxtOffset and TxtLen, so bytes there that
// no header names are allowed, and nothing of it sits where header records
// go. It names the base state it belongs to and the bytes the post staged,
// so that the next lock can tell the post's own bytes from anyone else's
// (jam_recover.cpp). Body, all u32:
constexpr uint32_t kCommitBaseMsgNumOffset = 0;     // BaseMsgNum of the base
constexpr uint32_t kCommitOldModCounterOffset = 4;  // ModCounter before the post
constexpr uint32_t kCommitOldActiveOffset = 8;      // ActiveMsgs before the post
constexpr uint32_t kCommitFirstOffset = 12;         // index record of the post's first message
constexpr uint32_t kCommitCountOffset = 16;         // messages of the post
constexpr uint32_t kCommitActiveOffset = 20;        // of them, counted in ActiveMsgs once stored
constexpr uint32_t kCommitJhrStartOffset = 24;      // .jhr size before the post: its first header
constexpr uint32_t kCommitJhrEndOffset = 28;        // .jhr size with the post's headers
constexpr uint32_t kCommitJdtStartOffset = 32;      // .jdt size before the post: its first text
constexpr uint32_t kCommitRecordAtOffset = 36;      // where this record starts in the .jdt
constexpr uint32_t kCommitBodyHeadSize = 40;        // count x 8-byte index records follow
// Staged headers carry kMsgDeleted until the commit has written their index
// records; the byte of the Attribute field that holds that bit.
constexpr uint32_t kMsgDeletedByteOffset = kMsgAttributeOffset + 3;

// ---- lastread record (.jlr)
constexpr uint32_t kLastReadRecordSize = 16;

// ---- attribute bits
constexpr uint32_t kMsgLocal = 0x00000001;
constexpr uint32_t kMsgInTransit = 0x00000002;
constexpr uint32_t kMsgPrivate = 0x00000004;
constexpr uint32_t kMsgRead = 0x00000008;
constexpr uint32_t kMsgSent = 0x00000010;
constexpr uint32_t kMsgKillSent = 0x00000020;
constexpr uint32_t kMsgHold = 0x00000080;
constexpr uint32_t kMsgCrash = 0x00000100;
constexpr uint32_t kMsgFileRequest = 0x00001000;
constexpr uint32_t kMsgFileAttach = 0x00002000;
constexpr uint32_t kMsgReceiptReq = 0x00010000;
constexpr uint32_t kMsgOrphan = 0x00040000;
constexpr uint32_t kMsgTypeEcho = 0x01000000;  // set for echomail
constexpr uint32_t kMsgTypeNet = 0x02000000;   // set for netmail
constexpr uint32_t kMsgDeleted = 0x80000000;   // not counted in ActiveMsgs

}  // namespace jam
