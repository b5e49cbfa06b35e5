// The header record of each part.
#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "compose/compose.h"
#include "platform/platform.h"

DateStamp toDateStamp(const struct tm& local) {
  unsigned years = local.tm_year >= 80 ? unsigned(local.tm_year - 80) : 0u;
  DateStamp stamp;
  stamp.date = uint16_t((unsigned(local.tm_mday) & 0x1F) | ((unsigned(local.tm_mon + 1) & 0x0F) << 5) |
                        ((years & 0x7F) << 9));
  stamp.time = uint16_t(((unsigned(local.tm_sec) >> 1) & 0x1F) | ((unsigned(local.tm_min) & 0x3F) << 5) |
                        ((unsigned(local.tm_hour) & 0x1F) << 11));
  return stamp;
}

static void storeAddress(uint8_t* field, const NetAddress& address) {
  writeU16(field, address.zone);
  writeU16(field + 2, address.net);
  writeU16(field + 4, address.node);
  writeU16(field + 6, address.point);
}

static void storeDate(uint8_t* field, DateStamp stamp) {
  writeU16(field, stamp.date);
  writeU16(field + 2, stamp.time);
}

void buildHeader(MessageHeader& header, int partNumber, int partCount) {
  std::memset(&header, 0, sizeof header);
  writeU32(header.attributes, settings.attributes);
  storeAddress(header.origin, settings.myAddress);
  storeAddress(header.destination, settings.isNetmail ? settings.destAddress : settings.myAddress);
  boundedCopy(header.toName, settings.toName, nameLimit);
  boundedCopy(header.fromName, settings.fromName, nameLimit);

  if (partCount >= 2) {
    // The prefix is never shortened; the subject gives way behind it.
    char prefix[40];
    int prefixLength = std::snprintf(prefix, sizeof prefix, "(#%d / %d) ", partNumber, partCount);
    if (prefixLength > subjectLimit) prefixLength = subjectLimit;
    std::memcpy(header.subject, prefix, size_t(prefixLength));
    boundedCopy(header.subject + prefixLength, settings.subject, subjectLimit - prefixLength);
  } else {
    boundedCopy(header.subject, settings.subject, subjectLimit);
  }

  struct tm local;
  if (!toLocalTime(runState.startTime, &local)) std::memset(&local, 0, sizeof local);
  DateStamp stamp = toDateStamp(local);
  storeDate(header.dateWritten, stamp);
  storeDate(header.dateArrived, stamp);
}
