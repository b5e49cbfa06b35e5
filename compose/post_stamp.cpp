// What the parts of one post share, formatted once for all of them.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "compose/compose.h"
#include "core/charsets.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace {

// The record of every part: addresses, names, date and, for one part, the
// subject.
void stampHeader(PostStamp& post, const struct tm& local) {
  MessageHeader& header = post.header;
  std::memset(&header, 0, sizeof header);
  writeAddress(header.origin, settings.myAddress);
  writeAddress(header.destination, settings.isNetmail ? settings.destAddress : settings.myAddress);
  boundedCopy(header.toName, settings.toName, kNameLimit);
  boundedCopy(header.fromName, settings.fromName, kNameLimit);
  if (post.partCount < 2) boundedCopy(header.subject, settings.subject, kSubjectLimit);
  DateStamp stamp = toDateStamp(local);
  writeDateStamp(header.dateWritten, stamp);
  writeDateStamp(header.dateArrived, stamp);
}

// Each control line is formatted into a line of this size, so one too long
// is cut here as a part's control information would cut it.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  char line[160];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  return line;
}

void stampControlLines(PostStamp& post, time_t startTime, const struct tm& local, int splitNumber) {
  const NetAddress& me = settings.myAddress;
  if (me.point != 0)
    post.msgidHead = formatted("\x01MSGID: %u:%u/%u.%u ", unsigned(me.zone), unsigned(me.net), unsigned(me.node),
                               unsigned(me.point));
  else
    post.msgidHead = formatted("\x01MSGID: %u:%u/%u ", unsigned(me.zone), unsigned(me.net), unsigned(me.node));

  if (settings.charsetName[0] != '\0') {
    // Written in the FTS-5003 form: "utf8" becomes "UTF-8 4", a level given
    // with the name is not written twice.
    CharsetName charset = lookUpCharset(settings.charsetName);
    post.fixedLines += formatted(
        "\x01"
        "CHRS: %s %d",
        charset.identifier.c_str(), charset.level);
  }
  if (settings.tzUtc) {
    int offset = utcOffsetMinutes(startTime);
    int away = offset < 0 ? -offset : offset;
    // FTS-4008: [-]hhmm, no plus sign (readers take "+0100" for a broken zone).
    post.fixedLines += formatted("\x01TZUTC: %s%02d%02d", offset < 0 ? "-" : "", away / 60, away % 60);
  }

  if (post.partCount >= 2) {
    char address[13];
    std::snprintf(address, sizeof address, "@%u/%u", unsigned(me.net), unsigned(me.node));
    post.splitHead =
        "\x01SPLIT: " + formatTime("%d %b %y %T", local) + formatted(" %-12s %05u ", address, unsigned(splitNumber));
    post.splitTail = formatted("/%02u +++++++++++", unsigned(post.partCount));
  }
}

}  // namespace

PostStamp stampPost(int partCount, time_t startTime, int splitNumber) {
  PostStamp post;
  post.partCount = partCount;
  post.subjectInUtf8 = namesUtf8(settings.charsetName);
  struct tm local;
  if (!toLocalTime(startTime, &local)) std::memset(&local, 0, sizeof local);
  stampHeader(post, local);
  stampControlLines(post, startTime, local, splitNumber);
  return post;
}
