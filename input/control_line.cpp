// Control lines: a keyword, one separator, a value. The value is settled
// before the keyword is looked at, so a line that is refused changes nothing.
#include "input/control_line.h"

#include <cstring>

namespace {

constexpr int kLineRoom = 259;
constexpr long kMaxLockWaitSeconds = 3600;  // a reader hands over at most 255 characters

bool isKeywordEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameKeyword(const char* word, const char* keyword) {
  for (; *word && *keyword; word++, keyword++)
    if (lower(*word) != lower(*keyword)) return false;
  return *word == '\0' && *keyword == '\0';
}

// Reads blanks and tabs, then at least one digit, as one address field.
// False for no digit, a sign (it is no digit) or a value beyond 16 bits.
bool readAddressField(const char** text, uint16_t* field) {
  const char* p = *text;
  while (*p == ' ' || *p == '\t') p++;
  if (*p < '0' || *p > '9') return false;
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    value = value * 10u + uint32_t(*p - '0');
    if (value > 0xFFFFu) return false;
  }
  *field = uint16_t(value);
  *text = p;
  return true;
}

// LockWait: whole seconds, 0 to an hour; no digits is 0 (do not wait).
int readSeconds(const char* text) {
  while (*text == ' ' || *text == '\t') text++;
  long value = 0;
  for (; *text >= '0' && *text <= '9'; text++)
    if (value <= kMaxLockWaitSeconds) value = value * 10 + (*text - '0');
  return value > kMaxLockWaitSeconds ? kMaxLockWaitSeconds : int(value);
}

bool isYes(const char* text) {
  return sameKeyword(text, "yes") || sameKeyword(text, "on") || sameKeyword(text, "true") ||
         sameKeyword(text, "1");
}

void setAreaPath(const char* value) {
  char field[kAreaLineLimit + 1];
  boundedCopy(field, value, kAreaLineLimit);
  settings.areaPath = field;
  stripTrailingBackslashes(settings.areaPath);
}

}  // namespace

AddressRefusal addressRefusal;

void refuseAddress(const std::string& source, const char* value) {
  if (!addressRefusal.source.empty()) return;  // the first one is reported
  addressRefusal.source = source;
  addressRefusal.value = value;
}

void placeAddressRefusal(const std::string& file) {
  if (!addressRefusal.source.empty() && addressRefusal.file.empty()) addressRefusal.file = file;
}

// [zone:][net/]node[.point], each present field with digits, then only white
// space or an "@domain". Anything else was a typo or a line of text, and
// reading it as some address would post garbage into the network.
bool parseNetAddress(const char* text, NetAddress* target) {
  NetAddress result{settings.myAddress.zone, 0, 0, 0};
  const char* p = text;
  uint16_t field;
  if (!readAddressField(&p, &field)) return false;
  if (*p == ':') {
    p++;
    result.zone = field;
    if (!readAddressField(&p, &field)) return false;
  }
  if (*p == '/') {
    p++;
    result.net = field;
    if (!readAddressField(&p, &field)) return false;
  }
  result.node = field;
  if (*p == '.') {
    p++;
    if (!readAddressField(&p, &result.point)) return false;
  }
  if (*p == '@') {
    p++;
    if (*p == '\0' || isWhiteSpace(uint8_t(*p))) return false;
    while (*p && !isWhiteSpace(uint8_t(*p))) p++;
  }
  while (isWhiteSpace(uint8_t(*p))) p++;
  if (*p != '\0') return false;
  *target = result;
  return true;
}

void applyAttributeLetters(char* letters) {
  for (char* p = letters; *p; p++) {
    *p = lower(*p);
    switch (*p) {
      case 'c': settings.attributes = (settings.attributes | kAttrCrash) & ~kAttrHold; break;
      case 'f': settings.attributes |= kAttrFileAttached; break;
      case 'h': settings.attributes = (settings.attributes | kAttrHold) & ~kAttrCrash; break;
      case 'k': settings.attributes |= kAttrKillSent; break;
      case 'p': settings.attributes |= kAttrPrivate; break;
      case 'r': settings.attributes |= kAttrFileRequest; break;
      case 'u': settings.attributes |= kAttrUpdateRequest; break;
      default: break;
    }
  }
}

bool parseControlLine(const char* line) {
  char copy[kLineRoom + 1];
  std::strncpy(copy, line, kLineRoom);  // a longer line is cut, never overrun
  copy[kLineRoom] = '\0';

  char* p = copy;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  if (*p == '\0') return false;

  char* keyword = p;
  while (!isKeywordEnd(*p)) p++;
  if (*p == '\0') return false;
  *p++ = '\0';  // the separator goes

  while (*p == '\r' || *p == '\n') p++;
  if (*p == '\0') return false;
  char* value = p;
  while (*p && *p != '\r' && *p != '\n') p++;
  *p = '\0';
  while (*value == ' ' || *value == '\t') value++;
  trimTrailingSpace(value);
  if (*value == '\0') return false;

  if (sameKeyword(keyword, "To:")) {
    boundedCopy(settings.toName, value, kNameLimit);
  } else if (sameKeyword(keyword, "From:")) {
    boundedCopy(settings.fromName, value, kNameLimit);
  } else if (sameKeyword(keyword, "Subj:")) {
    boundedCopy(settings.subject, value, kSubjectLimit);
  } else if (sameKeyword(keyword, "Origin:")) {
    boundedCopy(settings.originText, value, kOriginLimit);
  } else if (sameKeyword(keyword, "Charset:")) {
    boundedCopy(settings.charsetName, value, kCharsetLimit);
  } else if (sameKeyword(keyword, "Address:")) {
    if (parseNetAddress(value, &settings.myAddress))
      settings.addressCount++;
    else
      refuseAddress("Address: line", value);
  } else if (sameKeyword(keyword, "Attr:")) {
    applyAttributeLetters(value);
  } else if (sameKeyword(keyword, "Area:")) {
    setAreaPath(value);
  } else if (sameKeyword(keyword, "Netmail:")) {
    if (parseNetAddress(value, &settings.destAddress))
      settings.isNetmail = 1;
    else
      refuseAddress("Netmail: line", value);
  } else if (sameKeyword(keyword, "LogFile:")) {
    settings.logPath = value;
  } else if (sameKeyword(keyword, "LockWait:")) {
    settings.lockWaitSeconds = readSeconds(value);
  } else if (sameKeyword(keyword, "Tag:")) {
    boundedCopy(settings.echoTag, value, kTagLimit);
  } else if (sameKeyword(keyword, "TossLog:")) {
    settings.tossLogPath = value;
  } else if (sameKeyword(keyword, "Flag:")) {
    settings.flagPath = value;
  } else if (sameKeyword(keyword, "TzUtc:")) {
    settings.tzUtc = isYes(value);
  } else if (sameKeyword(keyword, "PacketTo:")) {
    if (parseNetAddress(value, &settings.packetTo))
      settings.packetToSet = 1;
    else
      refuseAddress("PacketTo: line", value);
  } else if (sameKeyword(keyword, "PacketPassword:")) {
    boundedCopy(settings.packetPassword, value, kPacketPasswordLimit);
  } else if (sameKeyword(keyword, "Sequencer:")) {
    settings.sequencerPath = value;
  } else if (sameKeyword(keyword, "TextCharset:")) {
    boundedCopy(settings.textCharsetName, value, kCharsetLimit);
  } else if (sameKeyword(keyword, "ReplaceChar:")) {
    boundedCopy(settings.replaceChar, value, kReplaceCharLimit);
  } else {
    return false;
  }
  return true;
}
