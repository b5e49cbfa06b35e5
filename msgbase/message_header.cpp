// Attribute names, address sub-fields and DOS date stamps of the header record.
#include <cstdio>
#include <cstring>

#include "msgbase/message_header.h"

namespace {

const char* const kAttributeNames[18] = {
    "Private", "Crash",        "Recd",  "Sent",          "FileAttached", "InTransit",
    "Orphan",  "KillSent",     "Local", "HoldForPickup", "Bit10",        "FileRequest",
    "ReturnReceiptRequest",   "IsReturnReceipt", "AuditRequest", "FileUpdateReq", "Scanned",
    "UMSGID"};

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

DateStamp packDate(unsigned day, unsigned month, unsigned yearsSince1980, unsigned hours, unsigned minutes,
                   unsigned seconds) {
  DateStamp stamp;
  stamp.date = uint16_t((day & 0x1F) | ((month & 0x0F) << 5) | ((yearsSince1980 & 0x7F) << 9));
  stamp.time = uint16_t(((seconds >> 1) & 0x1F) | ((minutes & 0x3F) << 5) | ((hours & 0x1F) << 11));
  return stamp;
}

}  // namespace

std::string attributeName(int bit) {
  if (bit >= 0 && bit < 18) return kAttributeNames[bit];
  return "Bit" + std::to_string(bit);
}

NetAddress readAddress(const uint8_t field[8]) {
  return NetAddress{readU16(field), readU16(field + 2), readU16(field + 4), readU16(field + 6)};
}

void writeAddress(uint8_t field[8], const NetAddress& address) {
  writeU16(field, address.zone);
  writeU16(field + 2, address.net);
  writeU16(field + 4, address.node);
  writeU16(field + 6, address.point);
}

DateStamp toDateStamp(const struct tm& local) {
  unsigned years = local.tm_year >= 80 ? unsigned(local.tm_year - 80) : 0u;
  return packDate(unsigned(local.tm_mday), unsigned(local.tm_mon + 1), years, unsigned(local.tm_hour),
                  unsigned(local.tm_min), unsigned(local.tm_sec));
}

DateStamp readDateStamp(const uint8_t field[4]) { return DateStamp{readU16(field), readU16(field + 2)}; }

void writeDateStamp(uint8_t field[4], DateStamp stamp) {
  writeU16(field, stamp.date);
  writeU16(field + 2, stamp.time);
}

std::string fidoDateString(DateStamp stamp) {
  unsigned day = stamp.date & 31, month = (stamp.date >> 5) & 15, year = 1980 + (stamp.date >> 9);
  unsigned seconds = (stamp.time & 31) * 2, minutes = (stamp.time >> 5) & 63, hours = stamp.time >> 11;
  const char* name = (month >= 1 && month <= 12) ? kMonthNames[month - 1] : kMonthNames[0];
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u %s %02u  %02u:%02u:%02u", day, name, year % 100, hours,
                minutes, seconds);
  return buffer;
}

bool parseFidoDate(const char* text, DateStamp* stamp) {
  unsigned day, year, hours, minutes, seconds;
  char name[4] = {0};
  int used = 0;
  if (std::sscanf(text, "%2u %3c %2u %2u:%2u:%2u%n", &day, name, &year, &hours, &minutes, &seconds,
                  &used) != 6)
    return false;
  unsigned month = 0;
  for (unsigned i = 0; i < 12; i++)
    if (std::strcmp(name, kMonthNames[i]) == 0) month = i + 1;
  if (month == 0 || day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 59) return false;
  unsigned fullYear = year >= 80 ? 1900 + year : 2000 + year;
  *stamp = packDate(day, month, fullYear - 1980, hours, minutes, seconds);
  return true;
}
