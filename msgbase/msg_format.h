// Layout of a stored *.MSG message: a 190-byte header followed by the text,
// which ends with one NUL. Numbers are little-endian u16. Bytes 176-183 are
// written in the Opus layout (two DOS date stamps); zones and points of
// netmail travel in the INTL, FMPT and TOPT control lines of the text.
#pragma once

#include <cstddef>

namespace msgfile {

constexpr size_t kFromName = 0;  // 36 bytes, sender name, NUL-terminated
constexpr size_t kFromNameSize = 36;
constexpr size_t kToName = 36;  // 36 bytes, addressee name, NUL-terminated
constexpr size_t kToNameSize = 36;
constexpr size_t kSubject = 72;  // 72 bytes, subject, NUL-terminated
constexpr size_t kSubjectSize = 72;
constexpr size_t kDateTime = 144;  // 20 bytes, "DD Mon YY  HH:MM:SS" and NUL
constexpr size_t kDateTimeSize = 20;
constexpr size_t kTimesRead = 164;    // u16, 0 when written
constexpr size_t kDestNode = 166;     // u16
constexpr size_t kOrigNode = 168;     // u16
constexpr size_t kCost = 170;         // u16, 0 when written
constexpr size_t kOrigNet = 172;      // u16
constexpr size_t kDestNet = 174;      // u16
constexpr size_t kDateWritten = 176;  // 4 bytes, DOS date word then time word
constexpr size_t kDateArrived = 180;  // 4 bytes, same layout
constexpr size_t kReplyTo = 184;      // u16, 0; in echo areas 1.msg keeps the scanner's high-water here
constexpr size_t kAttribute = 186;    // u16, the low 16 attribute bits of the header record
constexpr size_t kNextReply = 188;    // u16, 0 when written
constexpr size_t kHeaderSize = 190;   // the text starts here

// Control lines that carry zone and point of netmail; no colon after the tag.
constexpr const char* kIntlTag = "INTL ";
constexpr const char* kFromPointTag = "FMPT ";
constexpr const char* kToPointTag = "TOPT ";

// Message file names: decimal number without leading zeros, then this
// extension (any case when reading; written in lower case).
constexpr const char* kExtension = ".msg";

// 1.msg is never written: in echo areas it holds a scanner's high-water mark.
constexpr unsigned kFirstNumber = 2;

}  // namespace msgfile
