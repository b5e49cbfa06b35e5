// The 238-byte message header record that every format is written from and
// read back into, with the address sub-fields, the attribute bits and the
// DOS date stamp. Multi-byte numbers are little-endian; text fields are
// NUL-terminated and zero-filled. The record is the Squish message header
// byte for byte; *.MSG and JAM convert it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "msgbase/bytes.h"

// A FidoNet address zone:net/node.point, as four 16-bit numbers.
struct NetAddress {
  uint16_t zone;
  uint16_t net;
  uint16_t node;
  uint16_t point;
};

struct MessageHeader {
  uint8_t attributes[4];   // 0: attribute word (u32), bits below
  char fromName[36];       // 4: sender
  char toName[36];         // 40: addressee; Squish hashes it into the index
  char subject[72];        // 76
  uint8_t origin[8];       // 148: zone, net, node, point (u16 each)
  uint8_t destination[8];  // 156: same layout; echomail: our own address
  uint8_t dateWritten[4];  // 164: DOS date stamp (date word, then time word)
  uint8_t dateArrived[4];  // 168: same layout
  uint8_t utcOffset[2];    // 172: s16 minutes from UTC, 0
  uint8_t replyTo[4];      // 174: UMSGID this replies to, 0
  uint8_t replies[36];     // 178: 9 x u32 UMSGIDs of replies, 0
  uint8_t umsgid[4];       // 214: this message's UMSGID, valid with kAttrUmsgid
  char ftscDate[20];       // 218: FTS-0001 date string kept by tossers, zeros
};
constexpr size_t kHeaderRecordSize = 238;
static_assert(sizeof(MessageHeader) == kHeaderRecordSize, "header record is 238 bytes");
static_assert(offsetof(MessageHeader, umsgid) == 214 && offsetof(MessageHeader, ftscDate) == 218);

// Field capacities in characters (each field has room for one more, its NUL).
constexpr int kNameLimit = 35;
constexpr int kSubjectLimit = 71;

// ---- attribute bits (bits 0-15 are the FTS-0001 *.MSG attribute word)
constexpr uint32_t kAttrPrivate = 0x00000001;
constexpr uint32_t kAttrCrash = 0x00000002;
constexpr uint32_t kAttrRead = 0x00000004;  // Squish sets the index hash's bit 31 too
constexpr uint32_t kAttrSent = 0x00000008;
constexpr uint32_t kAttrFileAttached = 0x00000010;
constexpr uint32_t kAttrInTransit = 0x00000020;
constexpr uint32_t kAttrOrphan = 0x00000040;
constexpr uint32_t kAttrKillSent = 0x00000080;
constexpr uint32_t kAttrLocal = 0x00000100;
constexpr uint32_t kAttrHold = 0x00000200;
constexpr uint32_t kAttrFileRequest = 0x00000800;
constexpr uint32_t kAttrReturnReceiptRequest = 0x00001000;
constexpr uint32_t kAttrIsReturnReceipt = 0x00002000;
constexpr uint32_t kAttrAuditRequest = 0x00004000;
constexpr uint32_t kAttrUpdateRequest = 0x00008000;
constexpr uint32_t kAttrScanned = 0x00010000;  // Squish echomail: scanned out
constexpr uint32_t kAttrUmsgid = 0x00020000;   // Squish: the umsgid field is valid

// The name of an attribute bit (0-31) as FTS-0001 and Squish call it;
// "Bit<n>" for a bit neither defines.
std::string attributeName(int bit);

// ---- address sub-fields (origin, destination): four u16
constexpr size_t kAddressZoneOffset = 0;
constexpr size_t kAddressNetOffset = 2;
constexpr size_t kAddressNodeOffset = 4;
constexpr size_t kAddressPointOffset = 6;
NetAddress readAddress(const uint8_t field[8]);
void writeAddress(uint8_t field[8], const NetAddress& address);

// ---- DOS date stamps: the date word (day 0-4, month 5-8, years since 1980
// 9-15) then the time word (seconds / 2 0-4, minutes 5-10, hours 11-15)
struct DateStamp {
  uint16_t date;
  uint16_t time;
};
constexpr size_t kStampDateOffset = 0;      // u16 date word
constexpr size_t kStampTimeOffset = 2;      // u16 time word
constexpr unsigned kStampFirstYear = 1980;  // the year of a date word's year 0

// A stamp's fields: the year in full (1980-2107), the month as stored
// (1-12, though 0 and 13-15 fit), the day, and the seconds, always even.
struct DateParts {
  unsigned year, month, day;
  unsigned hours, minutes, seconds;
};
DateParts decodeDateStamp(DateStamp stamp);
// Each field masked to its bits; seconds are halved. A year before
// kStampFirstYear cannot be stored: pass that year or a later one.
DateStamp encodeDateStamp(const DateParts& parts);

DateStamp toDateStamp(const struct tm& local);
DateStamp readDateStamp(const uint8_t field[4]);
void writeDateStamp(uint8_t field[4], DateStamp stamp);

// "DD Mon YY  HH:MM:SS", the FTS-0001 date string, for a stamp. A month
// outside 1-12 is written as "Jan" so the string keeps its form.
std::string fidoDateString(DateStamp stamp);

// The stamp for a "DD Mon YY  HH:MM:SS" string (years 80-99 are 1980-1999,
// 00-79 are 2000-2079). False when the text has another form.
bool parseFidoDate(const char* text, DateStamp* stamp);
