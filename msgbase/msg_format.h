// Layout of a stored *.MSG message: a 190-byte header followed by the text,
// which ends with one NUL. Numbers are little-endian u16. Bytes 176-183 are
// written in the Opus layout (two DOS date stamps); zones and points of
// netmail travel in the INTL, FMPT and TOPT control lines of the text.
#pragma once

#include <cstddef>

namespace msgfmt {

constexpr size_t fromName = 0;        // 36 bytes, sender name, NUL-terminated
constexpr size_t fromNameSize = 36;
constexpr size_t toName = 36;         // 36 bytes, addressee name, NUL-terminated
constexpr size_t toNameSize = 36;
constexpr size_t subject = 72;        // 72 bytes, subject, NUL-terminated
constexpr size_t subjectSize = 72;
constexpr size_t dateTime = 144;      // 20 bytes, "DD Mon YY  HH:MM:SS" and NUL
constexpr size_t dateTimeSize = 20;
constexpr size_t timesRead = 164;     // u16, 0 when written
constexpr size_t destNode = 166;      // u16
constexpr size_t origNode = 168;      // u16
constexpr size_t cost = 170;          // u16, 0 when written
constexpr size_t origNet = 172;       // u16
constexpr size_t destNet = 174;       // u16
constexpr size_t dateWritten = 176;   // 4 bytes, DOS date word then time word
constexpr size_t dateArrived = 180;   // 4 bytes, same layout
constexpr size_t replyTo = 184;       // u16, 0; in echo areas 1.msg keeps the scanner's high-water here
constexpr size_t attribute = 186;     // u16, the low 16 attribute bits of the header record
constexpr size_t nextReply = 188;     // u16, 0 when written
constexpr size_t headerSize = 190;    // the text starts here

// Control lines that carry zone and point of netmail; no colon after the tag.
constexpr const char* intlTag = "INTL ";
constexpr const char* fromPointTag = "FMPT ";
constexpr const char* toPointTag = "TOPT ";

// Message file names: decimal number without leading zeros, then this
// extension (any case when reading; written in lower case).
constexpr const char* extension = ".msg";

// 1.msg is never written: in echo areas it holds a scanner's high-water mark.
constexpr unsigned firstNumber = 2;

}  // namespace msgfmt
