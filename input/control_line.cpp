// Control lines: a keyword, one separator, a value. The value is settled
// before the keyword is looked at, so a line that is refused changes nothing.
#include "input/control_line.h"

#include <cstring>

#include "platform/ascii.h"

namespace {

// A copied line keeps 259 characters plus its NUL; after "To: " that leaves 255 for the value,
// which is exactly kTextFieldRoom.
constexpr int kLineRoom = 259;
constexpr long kMaxLockWaitSeconds = 3600;  // LockWait: an hour at most

// The NUL counts as an end, so a scan for the end of a keyword also stops at the end of the text.
bool isKeywordEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

bool sameKeyword(const char* word, const char* keyword) { return equalsIgnoringCase(word, keyword); }

// Reads blanks and tabs, then at least one digit, as one address field.
// False for no digit, a sign (it is no digit) or a value beyond 16 bits.
bool readAddressField(const char** text, uint16_t* field) {
  // p is a separate cursor, so on failure *text and *field keep their old values.
  const char* p = *text;
  while (*p == ' ' || *p == '\t') p++;
  if (*p < '0' || *p > '9') return false;
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    value = value * 10u + uint32_t(*p - '0');
    // Tested after each digit, so value is at most 65535 * 10 + 9 before the test and cannot
    // overflow: "65536" fails at its last digit.
    if (value > 0xFFFFu) return false;
  }
  *field = uint16_t(value);
  *text = p;
  return true;
}

// LockWait: whole seconds, written as decimal digits only, 0 to an hour.
bool readSeconds(const char* text, int* seconds) {
  long value = 0;
  if (*text == '\0') return false;
  for (; *text; text++) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + (*text - '0');
    // Checked per digit, so a very long number stops early; "3601" fails at its last digit, and
    // *seconds keeps its former value.
    if (value > kMaxLockWaitSeconds) return false;
  }
  *seconds = int(value);
  return true;
}

// TzUtc: yes or no, nothing else: a typo must not decide the time zone line.
bool readYesNo(const char* text, int* on) {
  if (sameKeyword(text, "yes"))
    *on = 1;
  else if (sameKeyword(text, "no"))
    *on = 0;
  else
    return false;
  return true;
}

// An echo tag goes into the AREA line of a packet and the toss log as it
// stands: printable ASCII without blanks, and nothing that reads as a second
// keyword (":") or a path ("/", "\\").
bool isEchoTag(const char* text) { return isValidEchoTag(text); }

// The flag only answers isConfigurationOnly; parseControlLine does not test it and applies a
// marked keyword from whatever line it is given.
struct KnownKeyword {
  const char* name;
  bool configurationOnly;
};

const KnownKeyword kKeywords[] = {
    {"To:", false},          {"From:", false},          {"Subj:", false},
    {"Origin:", false},      {"Charset:", false},       {"Address:", false},
    {"Attr:", false},        {"Area:", false},          {"Netmail:", false},
    {"Tag:", false},         {"LogFile:", true},        {"LockWait:", true},
    {"TossLog:", true},      {"Flag:", true},           {"TzUtc:", true},
    {"PacketTo:", true},     {"PacketPassword:", true}, {"Sequencer:", true},
    {"TextCharset:", false}, {"ReplaceChar:", false},   {"EchoArea:", true},
    {"NetmailArea:", true},  {"AreaList:", true},
};

const KnownKeyword* findKeyword(const std::string& word) {
  for (const KnownKeyword& known : kKeywords)
    if (sameKeyword(word.c_str(), known.name)) return &known;
  return nullptr;
}

// Splits a private copy into keyword and value by the grammar; false when
// the line has no keyword with a value that is not empty.
bool splitControlLine(char* p, char** keyword, char** value) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  if (*p == '\0') return false;

  *keyword = p;
  while (!isKeywordEnd(*p)) p++;
  // A word that runs to the end of the text has no separator and so no value: "To:" alone fails
  // here.
  if (*p == '\0') return false;
  *p++ = '\0';  // the separator goes

  while (*p == '\r' || *p == '\n') p++;
  if (*p == '\0') return false;
  // For "To:  John Doe " the first blank is already gone as the separator, so v starts at the
  // second one; it is then moved to the "J" and the end is trimmed, giving "John Doe".
  char* v = p;
  while (*p && *p != '\r' && *p != '\n') p++;
  *p = '\0';
  while (*v == ' ' || *v == '\t') v++;
  trimTrailingSpace(v);
  *value = v;
  // A value of blanks only has been skipped to its NUL, which makes the line fail.
  return *v != '\0';
}

// The value is refused where the line stands; the setting keeps what it held.
Refusal refusal(RefusalKind kind, const char* what, const char* value, const LineSource& source, const char* why = "") {
  return Refusal{kind, what, source.file, source.line, value, why};
}

// "FILE:LINE" of a line, or the file alone for a line counted nowhere.
std::string placeOf(const LineSource& source) {
  if (source.file.empty() || source.line == 0) return source.file;
  return source.file + ":" + std::to_string(source.line);
}

// The first refused line of the area table is kept; the run ends on it.
void addAreaTableLine(const char* keyword, const char* value, const LineSource& source) {
  AreaTable* table = &settings.areaTable;
  Status status = sameKeyword(keyword, "EchoArea:")      ? addEchoAreaLine(table, value, source.file, source.line)
                  : sameKeyword(keyword, "NetmailArea:") ? addNetmailAreaLine(table, value, source.file, source.line)
                                                         : addAreaList(table, value, source.file, source.line);
  if (!status.ok() && settings.areaTableRefusal.ok()) settings.areaTableRefusal = status;
}

void setAreaPath(const char* value) {
  char field[kAreaLineLimit + 1];
  boundedCopy(field, value, kAreaLineLimit);
  settings.areaPath = field;
  stripTrailingSeparators(settings.areaPath);
}

}  // namespace

bool isConfigurationOnly(const std::string& keyword) {
  const KnownKeyword* known = findKeyword(keyword);
  return known && known->configurationOnly;
}

bool isKnownKeyword(const std::string& keyword) { return findKeyword(keyword) != nullptr; }

std::vector<std::string> knownKeywords() {
  std::vector<std::string> names;
  for (const KnownKeyword& known : kKeywords) names.push_back(known.name);
  return names;
}

// Gives the first word of a line that has a value, known keyword or not: "Foo: bar" gives "Foo:",
// while "To:" without a value gives an empty text.
std::string controlLineKeyword(const char* line) {
  char copy[kLineRoom + 1];
  std::strncpy(copy, line, kLineRoom);
  copy[kLineRoom] = '\0';
  char* keyword;
  char* value;
  return splitControlLine(copy, &keyword, &value) ? keyword : "";
}

// Finds a word that begins with a known keyword although the line is no valid control line:
// "To:John" lacks the separator and is returned whole, as is "To:" without a value. "To: John"
// gives an empty text.
std::string strayKeyword(const char* line) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') p++;
  const char* end = p;
  while (!isKeywordEnd(*end)) end++;
  std::string word(p, end);
  if (!controlLineKeyword(line).empty() && isKnownKeyword(controlLineKeyword(line))) return "";
  for (const KnownKeyword& known : kKeywords) {
    size_t n = std::strlen(known.name);
    if (word.size() >= n && sameKeyword(word.substr(0, n).c_str(), known.name)) return word;
  }
  return "";
}

// [zone:][net/]node[.point], each present field with digits, then only white
// space or an "@domain". Anything else was a typo or a line of text, and
// reading it as some address would post garbage into the network.
bool parseNetAddress(const char* text, NetAddress* target) {
  // A missing zone is taken from our own address as it stands at this call, so an Address: line
  // affects only the zoneless addresses parsed after it.
  NetAddress result{settings.myAddress.zone, 0, 0, 0};
  const char* p = text;
  uint16_t field;
  if (!readAddressField(&p, &field)) return false;
  // A number's role is known only from the character after it. In "2:5020/12.3" the ":" makes 2
  // the zone, the "/" makes 5020 the net, 12 is left as the node and the "." announces point 3.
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
    // An "@" needs at least one domain character; the domain is skipped and not stored.
    if (*p == '\0' || isWhiteSpace(uint8_t(*p))) return false;
    while (*p && !isWhiteSpace(uint8_t(*p))) p++;
  }
  while (isWhiteSpace(uint8_t(*p))) p++;
  // *target is written only after the whole text has passed, so a refused address leaves the old
  // one in place.
  if (*p != '\0') return false;
  *target = result;
  return true;
}

std::string attributeNames(uint32_t attributes) {
  const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{kAttrPrivate, "Private"},      {kAttrCrash, "Crash"},       {kAttrHold, "Hold"},
                {kAttrKillSent, "Kill/Sent"},   {kAttrFileAttached, "File"}, {kAttrFileRequest, "FileRequest"},
                {kAttrUpdateRequest, "Update"}, {kAttrLocal, "Local"}};
  std::string names;
  for (const auto& known : kNames)
    if (attributes & known.bit) names += (names.empty() ? "" : " ") + std::string(known.name);
  return names.empty() ? "none" : names;
}

// Works through the letters in order and lowers them in place, so the buffer must be writable.
// Attributes are added to those already set. Only Crash and Hold exclude each other, and the later
// letter wins: "ch" leaves Hold, "hc" leaves Crash.
std::string applyAttributeLetters(char* letters) {
  std::string unknown;
  for (char* p = letters; *p; p++) {
    *p = asciiLower(*p);
    switch (*p) {
      case 'c': settings.attributes = (settings.attributes | kAttrCrash) & ~kAttrHold; break;
      case 'f': settings.attributes |= kAttrFileAttached; break;
      case 'h': settings.attributes = (settings.attributes | kAttrHold) & ~kAttrCrash; break;
      case 'k': settings.attributes |= kAttrKillSent; break;
      case 'p': settings.attributes |= kAttrPrivate; break;
      case 'r': settings.attributes |= kAttrFileRequest; break;
      case 'u': settings.attributes |= kAttrUpdateRequest; break;
      case ' ':
      case '\t': break;
      default:
        // Each unknown letter is listed once, after lowering: "xXz" gives "xz".
        if (unknown.find(*p) == std::string::npos) unknown += *p;
        break;
    }
  }
  return unknown;
}

ControlLineResult parseControlLine(const char* line, const LineSource& source) {
  char copy[kLineRoom + 1];
  std::strncpy(copy, line, kLineRoom);  // a longer line is cut, never overrun
  copy[kLineRoom] = '\0';
  char* keyword;
  char* value;
  ControlLineResult result;
  if (!splitControlLine(copy, &keyword, &value)) return result;

  if (sameKeyword(keyword, "To:")) {
    boundedCopy(settings.toName, value, kTextFieldRoom);
  } else if (sameKeyword(keyword, "From:")) {
    boundedCopy(settings.fromName, value, kTextFieldRoom);
  } else if (sameKeyword(keyword, "Subj:")) {
    boundedCopy(settings.subject, value, kTextFieldRoom);
  } else if (sameKeyword(keyword, "Origin:")) {
    boundedCopy(settings.originText, value, kTextFieldRoom);
  } else if (sameKeyword(keyword, "Charset:")) {
    boundedCopy(settings.charsetName, value, kCharsetLimit);
  } else if (sameKeyword(keyword, "Address:")) {
    if (parseNetAddress(value, &settings.myAddress))
      settings.addressCount++;
    else
      result.refusal = refusal(RefusalKind::address, "Address: line", value, source);
  } else if (sameKeyword(keyword, "Attr:")) {
    std::string unknown = applyAttributeLetters(value);
    if (!unknown.empty())
      result.note = "unknown attribute letter(s) \"" + unknown + "\" ignored (known: c f h k p r u)";
  } else if (sameKeyword(keyword, "Area:")) {
    setAreaPath(value);
    settings.areaSource = placeOf(source);
  } else if (sameKeyword(keyword, "Netmail:")) {
    if (parseNetAddress(value, &settings.destAddress))
      settings.isNetmail = 1;
    else
      result.refusal = refusal(RefusalKind::address, "Netmail: line", value, source);
  } else if (sameKeyword(keyword, "LogFile:")) {
    settings.logPath = value;
  } else if (sameKeyword(keyword, "LockWait:")) {
    if (!readSeconds(value, &settings.lockWaitSeconds))
      result.refusal = refusal(RefusalKind::value, "LockWait: line", value, source,
                               "whole seconds from 0 to 3600, in decimal digits");
  } else if (sameKeyword(keyword, "Tag:")) {
    if (isEchoTag(value)) {
      boundedCopy(settings.echoTag, value, kTagLimit);
      settings.tagSource = placeOf(source);
    } else {
      result.refusal = refusal(RefusalKind::value, "Tag: line", value, source,
                               "an echo tag: 1 to 71 printable ASCII characters, no blank, \":\", \"/\" or \"\\\"");
    }
  } else if (sameKeyword(keyword, "TossLog:")) {
    settings.tossLogPath = value;
  } else if (sameKeyword(keyword, "Flag:")) {
    settings.flagPath = value;
  } else if (sameKeyword(keyword, "TzUtc:")) {
    if (!readYesNo(value, &settings.tzUtc))
      result.refusal = refusal(RefusalKind::value, "TzUtc: line", value, source, "yes or no");
  } else if (sameKeyword(keyword, "PacketTo:")) {
    if (parseNetAddress(value, &settings.packetTo))
      settings.packetToSet = 1;
    else
      result.refusal = refusal(RefusalKind::address, "PacketTo: line", value, source);
  } else if (sameKeyword(keyword, "PacketPassword:")) {
    boundedCopy(settings.packetPassword, value, kPacketPasswordLimit);
  } else if (sameKeyword(keyword, "Sequencer:")) {
    settings.sequencerPath = value;
  } else if (sameKeyword(keyword, "TextCharset:")) {
    boundedCopy(settings.textCharsetName, value, kCharsetLimit);
  } else if (sameKeyword(keyword, "ReplaceChar:")) {
    boundedCopy(settings.replaceChar, value, kReplaceCharLimit);
  } else if (sameKeyword(keyword, "EchoArea:") || sameKeyword(keyword, "NetmailArea:") ||
             sameKeyword(keyword, "AreaList:")) {
    addAreaTableLine(keyword, value, source);
  } else {
    return result;
  }
  result.isControlLine = true;
  return result;
}
