// Control lines: a keyword, one separator, a value. The value is settled
// before the keyword is looked at, so a line that is refused changes nothing.
#include "input/control_line.h"

#include <cstring>

namespace {

constexpr int kLineRoom = 259;  // a reader hands over at most 255 characters

bool isKeywordEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameKeyword(const char* word, const char* keyword) {
  for (; *word && *keyword; word++, keyword++)
    if (lower(*word) != lower(*keyword)) return false;
  return *word == '\0' && *keyword == '\0';
}

// Reads blanks and tabs, one sign, then digits, as a 16-bit field keeps it.
uint16_t readNumber(const char* text) {
  while (*text == ' ' || *text == '\t') text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) value = value * 10u + uint32_t(*text - '0');
  return uint16_t(negative ? 0u - value : value);
}

void setAreaPath(const char* value) {
  char field[kAreaLineLimit + 1];
  boundedCopy(field, value, kAreaLineLimit);
  settings.areaPath = field;
  stripTrailingBackslashes(settings.areaPath);
}

}  // namespace

void parseNetAddress(const char* text, NetAddress* target) {
  NetAddress result;
  const char* rest = text;
  const char* colon = std::strchr(text, ':');
  if (colon) {
    result.zone = readNumber(text);
    rest = colon + 1;
  } else {
    result.zone = settings.myAddress.zone;
  }
  const char* slash = std::strchr(rest, '/');
  if (slash) {
    result.net = readNumber(rest);
    rest = slash + 1;
  } else {
    result.net = 0;
  }
  result.node = readNumber(rest);
  const char* dot = std::strchr(rest, '.');
  result.point = dot ? readNumber(dot + 1) : 0;
  *target = result;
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
    parseNetAddress(value, &settings.myAddress);
    settings.addressCount++;
  } else if (sameKeyword(keyword, "Attr:")) {
    applyAttributeLetters(value);
  } else if (sameKeyword(keyword, "Area:")) {
    setAreaPath(value);
  } else if (sameKeyword(keyword, "Netmail:")) {
    parseNetAddress(value, &settings.destAddress);
    settings.isNetmail = 1;
  } else if (sameKeyword(keyword, "Sequencer:")) {
    settings.sequencerPath = value;
  } else {
    return false;
  }
  return true;
}
