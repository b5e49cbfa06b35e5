// The header record of each part.
#include <cstdio>
#include <cstring>

#include "compose/compose.h"
#include "core/charsets.h"
#include "core/settings.h"
#include "platform/platform.h"

void buildHeader(MessageHeader& header, const PartStamp& part) {
  std::memset(&header, 0, sizeof header);
  writeU32(header.attributes, settings.attributes);
  writeAddress(header.origin, settings.myAddress);
  writeAddress(header.destination, settings.isNetmail ? settings.destAddress : settings.myAddress);
  boundedCopy(header.toName, settings.toName, kNameLimit);
  boundedCopy(header.fromName, settings.fromName, kNameLimit);

  if (part.partCount >= 2) {
    // The prefix is never shortened; the subject gives way behind it.
    char prefix[40];
    int prefixLength = std::snprintf(prefix, sizeof prefix, "(#%d / %d) ", part.partNumber, part.partCount);
    if (prefixLength > kSubjectLimit) prefixLength = kSubjectLimit;
    std::memcpy(header.subject, prefix, size_t(prefixLength));
    int room = kSubjectLimit - prefixLength;
    // In a UTF-8 area the subject gives way by whole characters.
    if (namesUtf8(settings.charsetName)) room = int(utf8CutLength(settings.subject, size_t(room)));
    boundedCopy(header.subject + prefixLength, settings.subject, room);
  } else {
    boundedCopy(header.subject, settings.subject, kSubjectLimit);
  }

  struct tm local;
  if (!toLocalTime(part.startTime, &local)) std::memset(&local, 0, sizeof local);
  DateStamp stamp = toDateStamp(local);
  writeDateStamp(header.dateWritten, stamp);
  writeDateStamp(header.dateArrived, stamp);
}
