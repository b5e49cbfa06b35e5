// The control lines of each part: MSGID, CHRS and SPLIT.
#include <cstdio>
#include <cstring>
#include <string>

#include "compose/compose.h"
#include "core/charsets.h"
#include "core/settings.h"
#include "platform/platform.h"

uint32_t msgidClock() {
  // Milliseconds / 25 equals seconds x 40 + milliseconds-in-second / 25.
  return uint32_t(millisecondsSinceEpoch() / 25u);
}

int firstRandomDraw(uint32_t seed) {
  uint32_t state = seed * 1103515245u + 12345u;
  return int((state >> 16) & 0x7FFFu);
}

// Appends formatted text at *end, never past the buffer; a cut text would
// be a fault of kControlInfoSize, which covers the longest lines.
static void append(ControlInfo& control, size_t& end, const char* text) {
  size_t room = sizeof control.text - end;
  size_t n = std::strlen(text);
  if (n >= room) n = room - 1;
  std::memcpy(control.text + end, text, n);
  end += n;
  control.text[end] = '\0';
}

int charsetLevel(const char* charsetName) { return lookUpCharset(charsetName).level; }

void buildControlInfo(ControlInfo& control, const PartStamp& part) {
  const NetAddress& me = settings.myAddress;
  char line[160];
  size_t end = 0;
  control.text[0] = '\0';

  if (me.point != 0)
    std::snprintf(line, sizeof line, "\x01MSGID: %u:%u/%u.%u %08lx", unsigned(me.zone), unsigned(me.net),
                  unsigned(me.node), unsigned(me.point), static_cast<unsigned long>(part.msgidSerial));
  else
    std::snprintf(line, sizeof line, "\x01MSGID: %u:%u/%u %08lx", unsigned(me.zone), unsigned(me.net),
                  unsigned(me.node), static_cast<unsigned long>(part.msgidSerial));
  append(control, end, line);

  if (settings.charsetName[0] != '\0') {
    // Written in the FTS-5003 form: "utf8" becomes "UTF-8 4", a level given
    // with the name is not written twice.
    CharsetName charset = lookUpCharset(settings.charsetName);
    std::snprintf(line, sizeof line,
                  "\x01"
                  "CHRS: %s %d",
                  charset.identifier.c_str(), charset.level);
    append(control, end, line);
  }
  if (settings.tzUtc) {
    int offset = utcOffsetMinutes(part.startTime);
    int away = offset < 0 ? -offset : offset;
    // FTS-4008: [-]hhmm, no plus sign (readers take "+0100" for a broken zone).
    std::snprintf(line, sizeof line, "\x01TZUTC: %s%02d%02d", offset < 0 ? "-" : "", away / 60, away % 60);
    append(control, end, line);
  }

  if (part.partCount >= 2) {
    struct tm local;
    if (!toLocalTime(part.startTime, &local)) std::memset(&local, 0, sizeof local);
    char address[13];
    std::snprintf(address, sizeof address, "@%u/%u", unsigned(me.net), unsigned(me.node));
    std::string date = "\x01SPLIT: " + formatTime("%d %b %y %T", local);
    append(control, end, date.c_str());
    std::snprintf(line, sizeof line, " %-12s %05u %02u/%02u +++++++++++", address, unsigned(part.splitNumber),
                  unsigned(part.partNumber), unsigned(part.partCount));
    append(control, end, line);
  }

  control.length = uint32_t(end + 1);
}
