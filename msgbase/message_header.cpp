// Attribute names, address sub-fields and DOS date stamps of the header record.
#include <cstdio>
#include <cstring>

#include "msgbase/message_header.h"

namespace {

// Translates the packed fields of the header record into plain values and back, with two constant
// tables as its only shared data. The bit layout of a date stamp is known to decodeDateStamp and
// encodeDateStamp alone: toDateStamp and parseFidoDate check or clamp their input and finish in
// the encoder, while fidoDateString starts from the decoder. The address and stamp readers and
// writers only move 16-bit words between byte fields and structs, so they accept every value.
const char* const kAttributeNames[18] = {"Private",
                                         "Crash",
                                         "Recd",
                                         "Sent",
                                         "FileAttached",
                                         "InTransit",
                                         "Orphan",
                                         "KillSent",
                                         "Local",
                                         "HoldForPickup",
                                         "Bit10",
                                         "FileRequest",
                                         "ReturnReceiptRequest",
                                         "IsReturnReceipt",
                                         "AuditRequest",
                                         "FileUpdateReq",
                                         "Scanned",
                                         "UMSGID"};

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

DateParts decodeDateStamp(DateStamp stamp) {
  // Date word 0x5A6F is 23151: 23151 >> 9 is 45, giving 2025, the middle four bits give month 3
  // and the low five give day 15.
  return DateParts{kStampFirstYear + (stamp.date >> 9), (stamp.date >> 5) & 0x0Fu, stamp.date & 0x1Fu,
                   unsigned(stamp.time >> 11),          (stamp.time >> 5) & 0x3Fu, (stamp.time & 0x1Fu) * 2};
}

DateStamp encodeDateStamp(const DateParts& parts) {
  DateStamp stamp;
  // The year has seven bits, so 2107 is the last that fits; 2108 would wrap round to 1980.
  stamp.date =
      uint16_t((parts.day & 0x1F) | ((parts.month & 0x0F) << 5) | (((parts.year - kStampFirstYear) & 0x7F) << 9));
  // Halving drops the odd second: 59 is stored as 29 and decodes to 58.
  stamp.time = uint16_t(((parts.seconds >> 1) & 0x1F) | ((parts.minutes & 0x3F) << 5) | ((parts.hours & 0x1F) << 11));
  return stamp;
}

std::string attributeName(int bit) {
  // Bits 18 to 31 have no table entry and fall through to the numbered form, such as "Bit18".
  if (bit >= 0 && bit < 18) return kAttributeNames[bit];
  return "Bit" + std::to_string(bit);
}

NetAddress readAddress(const uint8_t field[8]) {
  return NetAddress{readU16(field + kAddressZoneOffset), readU16(field + kAddressNetOffset),
                    readU16(field + kAddressNodeOffset), readU16(field + kAddressPointOffset)};
}

void writeAddress(uint8_t field[8], const NetAddress& address) {
  writeU16(field + kAddressZoneOffset, address.zone);
  writeU16(field + kAddressNetOffset, address.net);
  writeU16(field + kAddressNodeOffset, address.node);
  writeU16(field + kAddressPointOffset, address.point);
}

DateStamp toDateStamp(const struct tm& local) {
  // tm_year counts from 1900, so 80 is 1980. An earlier year is raised to 1980, while its month,
  // day and time are kept.
  unsigned year = local.tm_year >= 80 ? unsigned(local.tm_year + 1900) : kStampFirstYear;
  return encodeDateStamp(DateParts{year, unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour),
                                   unsigned(local.tm_min), unsigned(local.tm_sec)});
}

DateStamp readDateStamp(const uint8_t field[4]) {
  return DateStamp{readU16(field + kStampDateOffset), readU16(field + kStampTimeOffset)};
}

void writeDateStamp(uint8_t field[4], DateStamp stamp) {
  writeU16(field + kStampDateOffset, stamp.date);
  writeU16(field + kStampTimeOffset, stamp.time);
}

std::string fidoDateString(DateStamp stamp) {
  // Once per stored part: digits by hand, as snprintf costs ten times more.
  // Every field of a stamp is below 100, so two digits each.
  DateParts d = decodeDateStamp(stamp);
  // A stored month can be 0 or 13 to 15, which would index outside the table.
  const char* name = (d.month >= 1 && d.month <= 12) ? kMonthNames[d.month - 1] : kMonthNames[0];
  // The template already holds the separators, so the offsets below must match its columns.
  std::string out = "00 Mon 00  00:00:00";
  auto twoDigits = [&out](size_t at, unsigned value) {
    out[at] = char('0' + value / 10 % 10);
    out[at + 1] = char('0' + value % 10);
  };
  twoDigits(0, d.day);
  out.replace(3, 3, name, 3);
  twoDigits(7, d.year % 100);
  twoDigits(11, d.hours);
  twoDigits(14, d.minutes);
  twoDigits(17, d.seconds);
  return out;
}

bool parseFidoDate(const char* text, DateStamp* stamp) {
  unsigned day, year, hours, minutes, seconds;
  char name[4] = {0};
  int used = 0;
  // %3c stores no NUL, so the zeroed fourth byte of name ends the string. %n does not count
  // towards the six conversions.
  if (std::sscanf(text, "%2u %3c %2u %2u:%2u:%2u%n", &day, name, &year, &hours, &minutes, &seconds, &used) != 6)
    return false;
  unsigned month = 0;
  for (unsigned i = 0; i < 12; i++)
    if (std::strcmp(name, kMonthNames[i]) == 0) month = i + 1;
  // The day is not checked against the month, so 31 Feb passes.
  if (month == 0 || day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 59) return false;
  unsigned fullYear = year >= 80 ? 1900 + year : 2000 + year;
  *stamp = encodeDateStamp(DateParts{fullYear, month, day, hours, minutes, seconds});
  return true;
}
