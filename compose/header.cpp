// The header record of each part.
#include <cstring>

#include "compose/compose.h"
#include "core/charsets.h"
#include "core/settings.h"
#include "platform/digits.h"

void buildHeader(MessageHeader& header, const PostStamp& post, int partNumber) {
  header = post.header;
  writeU32(header.attributes, settings.attributes);
  if (post.partCount < 2) return;

  // The prefix "(#n / count) " is never shortened; the subject gives way behind it.
  char prefix[32];
  size_t prefixLength = 0;
  prefix[prefixLength++] = '(';
  prefix[prefixLength++] = '#';
  prefixLength += putDecimal(prefix + prefixLength, uint32_t(partNumber));
  std::memcpy(prefix + prefixLength, " / ", 3);
  prefixLength += 3;
  prefixLength += putDecimal(prefix + prefixLength, uint32_t(post.partCount));
  prefix[prefixLength++] = ')';
  prefix[prefixLength++] = ' ';
  if (prefixLength > size_t(kSubjectLimit)) prefixLength = size_t(kSubjectLimit);
  std::memcpy(header.subject, prefix, prefixLength);
  int room = kSubjectLimit - int(prefixLength);
  // In a UTF-8 area the subject gives way by whole characters.
  if (post.subjectInUtf8) room = int(utf8CutLength(settings.subject, size_t(room)));
  boundedCopy(header.subject + prefixLength, settings.subject, room);
}
