// Converting between a message as the library receives it (the header record,
// a control block, the text) and JAM's message header, subfields and text.
#include <cstring>
#include <string_view>

#include "msgbase/jam_records.h"
#include "platform/digits.h"

using namespace jam;

namespace {

// Header record bits and their JAM bits; bits without a JAM bit are dropped.
struct AttributePair {
  uint32_t record;
  uint32_t jam;
};
// Read in both directions: buildJamMessage turns record bits into JAM bits, jamToStored turns them
// back. A pair added here therefore takes effect for posting and reading at once.
constexpr AttributePair kAttributeMap[] = {
    {kAttrLocal, kMsgLocal},
    {kAttrInTransit, kMsgInTransit},
    {kAttrPrivate, kMsgPrivate},
    {kAttrRead, kMsgRead},
    {kAttrSent, kMsgSent},
    {kAttrKillSent, kMsgKillSent},
    {kAttrHold, kMsgHold},
    {kAttrCrash, kMsgCrash},
    {kAttrFileRequest, kMsgFileRequest},
    {kAttrFileAttached, kMsgFileAttach},
    {kAttrReturnReceiptRequest, kMsgReceiptReq},
    {kAttrOrphan, kMsgOrphan},
};

// Control lines whose data JAM keeps in the address subfields.
constexpr std::string_view kAddressKludges[] = {"INTL ", "FMPT ", "TOPT "};

// The records and control lines of every message of a post are read as
// views into the caller's bytes: this runs once for every part of a post.
std::string_view fieldText(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

// "zone:net/node", ".point" after it when there is one; at most 23 bytes.
std::string_view addressText(const uint8_t field[8], char (&room)[24]) {
  NetAddress a = readAddress(field);
  size_t n = putDecimal(room, a.zone);
  room[n++] = ':';
  n += putDecimal(room + n, a.net);
  room[n++] = '/';
  n += putDecimal(room + n, a.node);
  if (a.point) {
    room[n++] = '.';
    n += putDecimal(room + n, a.point);
  }
  return std::string_view(room, n);
}

bool parseAddressText(const std::string& text, NetAddress* out) {
  unsigned zone = 0, net = 0, node = 0, point = 0;
  int used = 0;
  // %n does not count towards sscanf's result, so three means zone, net and node were all read. On
  // failure *out stays untouched. `used` then indexes the character after the node, which is the
  // terminating NUL when nothing follows.
  if (std::sscanf(text.c_str(), "%u:%u/%u%n", &zone, &net, &node, &used) != 3) return false;
  if (text[size_t(used)] == '.') std::sscanf(text.c_str() + used, ".%u", &point);
  *out = NetAddress{uint16_t(zone), uint16_t(net), uint16_t(node), uint16_t(point)};
  return true;
}

std::string_view trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

void addSubfield(std::vector<uint8_t>* bytes, uint16_t id, std::string_view data) {
  size_t at = bytes->size();
  bytes->resize(at + kSubfieldHeaderSize + data.size());
  uint8_t* p = bytes->data() + at;
  writeU16(p + kSubfieldLoIdOffset, id);
  writeU16(p + kSubfieldHiIdOffset, 0);
  writeU32(p + kSubfieldLengthOffset, uint32_t(data.size()));
  std::memcpy(p + kSubfieldHeaderSize, data.data(), data.size());
}

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  unsigned yearOfEra = unsigned(year - era * 400);
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 306 for January.
  unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 years have 146097 days, and 719468 is the day count from 0000-03-01 to 1970-01-01. That
  // date itself gives era 4 and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + int64_t(dayOfEra) - 719468;
}

void civilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = unsigned(days - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the era's final day:
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverse of the month formula in daysFromCivil: day 31 gives 1 (April), day 306 gives 10
  // (January, which counts towards the next calendar year).
  unsigned mp = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = int64_t(yearOfEra) + era * 400 + (*month <= 2);
}

// Echomail's SEEN-BY lines at the end of the text: JAM keeps their data in
// SEENBY2D subfields, not in the .jdt. Returns where they begin in the text
// (its size when there are none) and adds one subfield per line.
size_t moveSeenBy(const std::string& text, std::vector<uint8_t>* subfields) {
  constexpr std::string_view kSeenBy = "SEEN-BY:";
  const std::string_view all = text;
  std::vector<std::string_view> lines;  // from the last one back
  size_t begin = all.size();
  while (begin > 0) {
    size_t end = all[begin - 1] == '\r' ? begin - 1 : begin;  // the line before `begin`, without its CR
    size_t cr = end == 0 ? std::string_view::npos : all.rfind('\r', end - 1);
    size_t start = cr == std::string_view::npos ? 0 : cr + 1;
    std::string_view line = all.substr(start, end - start);
    if (!startsWith(line, kSeenBy)) break;
    lines.push_back(trimmed(line.substr(kSeenBy.size())));
    begin = start;
  }
  for (size_t i = lines.size(); i > 0; i--) addSubfield(subfields, kSeenBy2d, lines[i - 1]);
  return begin;
}

}  // namespace

// Zero stands for a stamp without a valid day or month. No time zone is applied: 1980-01-01
// 00:00:00 is day 3652, giving 315532800.
uint32_t jamSecondsFromStamp(DateStamp stamp) {
  DateParts d = decodeDateStamp(stamp);
  if (d.day == 0 || d.month == 0 || d.month > 12) return 0;
  int64_t days = daysFromCivil(d.year, d.month, d.day);
  return uint32_t(days * 86400 + d.hours * 3600 + d.minutes * 60 + d.seconds);
}

DateStamp jamStampFromSeconds(uint32_t seconds) {
  int64_t year;
  unsigned month, day;
  civilFromDays(seconds / 86400, &year, &month, &day);
  // A year the stamp cannot express becomes the all-zero stamp.
  if (year < kStampFirstYear) return DateStamp{0, 0};
  uint32_t inDay = seconds % 86400;
  return encodeDateStamp(DateParts{unsigned(year), month, day, inDay / 3600, (inDay / 60) % 60, inDay % 60});
}

JamMessageBytes buildJamMessage(const MessageHeader& header, const std::string& control, const std::string& text,
                                bool netmail, uint32_t number, uint32_t txtOffset) {
  uint32_t recordBits = readU32(header.attributes);
  uint32_t attribute = netmail ? kMsgTypeNet : kMsgTypeEcho;
  for (const AttributePair& pair : kAttributeMap)
    if (recordBits & pair.record) attribute |= pair.jam;

  std::string_view receiver = fieldText(header.toName, sizeof header.toName);
  // The subfields go straight behind the fixed part of the header, in one
  // allocation with room for the names, the addresses and the control lines.
  JamMessageBytes out;
  std::vector<uint8_t>& bytes = out.header;
  bytes.reserve(kMessageHeaderSize + sizeof header.fromName + sizeof header.toName + sizeof header.subject + 64 +
                2 * control.size());
  bytes.assign(kMessageHeaderSize, 0);
  char address[24];
  addSubfield(&bytes, kOriginAddress, addressText(header.origin, address));
  if (netmail) addSubfield(&bytes, kDestAddress, addressText(header.destination, address));
  addSubfield(&bytes, kSenderName, fieldText(header.fromName, sizeof header.fromName));
  addSubfield(&bytes, kReceiverName, receiver);
  addSubfield(&bytes, kSubject, fieldText(header.subject, sizeof header.subject));

  uint32_t msgidCrc = kNoCrc, replyCrc = kNoCrc;
  const std::string_view lines = control;
  size_t start = 0;
  while (start < lines.size()) {
    size_t next = lines.find('\x01', start + 1);
    if (next == std::string_view::npos) next = lines.size();
    std::string_view line = trimmed(lines.substr(start, next - start));
    if (!line.empty() && line[0] == '\x01') line = trimmed(line.substr(1));
    start = next;
    bool addressKludge = false;
    for (std::string_view tag : kAddressKludges) addressKludge = addressKludge || startsWith(line, tag);
    if (line.empty() || addressKludge) continue;
    if (startsWith(line, "MSGID:")) {
      std::string_view value = trimmed(line.substr(6));
      msgidCrc = jamCrc(value);
      addSubfield(&bytes, kMsgid, value);
    } else if (startsWith(line, "REPLY:")) {
      std::string_view value = trimmed(line.substr(6));
      replyCrc = jamCrc(value);
      addSubfield(&bytes, kReplyId, value);
    } else if (startsWith(line, "PID:")) {
      addSubfield(&bytes, kPid, trimmed(line.substr(4)));
    } else {
      addSubfield(&bytes, kFtsKludge, line);
    }
  }

  out.text = netmail ? text : text.substr(0, moveSeenBy(text, &bytes));
  out.toCrc = jamCrc(receiver);
  out.active = true;
  uint8_t* h = bytes.data();
  uint32_t written = jamSecondsFromStamp(readDateStamp(header.dateWritten));
  std::memcpy(h + kMsgSignatureOffset, kSignature, sizeof kSignature);
  writeU16(h + kMsgRevisionOffset, kRevision);
  writeU32(h + kMsgSubfieldLenOffset, uint32_t(bytes.size() - kMessageHeaderSize));
  writeU32(h + kMsgMsgidCrcOffset, msgidCrc);
  writeU32(h + kMsgReplyCrcOffset, replyCrc);
  writeU32(h + kMsgDateWrittenOffset, written);
  writeU32(h + kMsgDateProcessedOffset, written);
  writeU32(h + kMsgNumberOffset, number);
  writeU32(h + kMsgAttributeOffset, attribute);
  writeU32(h + kMsgTxtOffsetOffset, txtOffset);
  writeU32(h + kMsgTxtLenOffset, uint32_t(out.text.size()));
  writeU32(h + kMsgPasswordCrcOffset, kNoCrc);
  return out;
}

void jamToStored(const JamMessageHeader& header, const std::vector<JamSubfield>& subfields, const std::string& text,
                 StoredMessage* out) {
  MessageHeader& record = out->header;
  // The string copies below stop one byte short of each field, so this zeroing is what ends a
  // truncated name or subject with a NUL.
  std::memset(&record, 0, sizeof record);
  uint32_t bits = 0;
  for (const AttributePair& pair : kAttributeMap)
    if (header.attribute & pair.jam) bits |= pair.record;
  writeU32(record.attributes, bits);
  out->control.clear();
  out->umsgid = 0;
  bool haveDestination = false;
  // Control lines are rebuilt in subfield order with ^A as the sole separator, the form
  // buildJamMessage splits again.
  for (const JamSubfield& field : subfields) {
    NetAddress address;
    switch (field.id) {
      case kOriginAddress:
        if (parseAddressText(field.data, &address)) writeAddress(record.origin, address);
        break;
      case kDestAddress:
        haveDestination = parseAddressText(field.data, &address);
        if (haveDestination) writeAddress(record.destination, address);
        break;
      case kSenderName: std::strncpy(record.fromName, field.data.c_str(), sizeof record.fromName - 1); break;
      case kReceiverName: std::strncpy(record.toName, field.data.c_str(), sizeof record.toName - 1); break;
      case kSubject: std::strncpy(record.subject, field.data.c_str(), sizeof record.subject - 1); break;
      case kMsgid: out->control += "\x01MSGID: " + field.data; break;
      case kReplyId: out->control += "\x01REPLY: " + field.data; break;
      case kPid: out->control += "\x01PID: " + field.data; break;
      case kFtsKludge: out->control += "\x01" + field.data; break;
      default: break;  // file lists, SEEN-BY and PATH data: not part of the record
    }
  }
  // Echomail names no destination; the writer's record had its own address there.
  if (!haveDestination) std::memcpy(record.destination, record.origin, sizeof record.origin);
  writeDateStamp(record.dateWritten, jamStampFromSeconds(header.dateWritten));
  writeDateStamp(record.dateArrived,
                 jamStampFromSeconds(header.dateProcessed ? header.dateProcessed : header.dateWritten));
  // The text ends at its first NUL, if it has one.
  out->text = std::string(text.c_str(), strnlen(text.c_str(), text.size()));
  // SEEN-BY lines come back where echomail carries them: at the end of the text.
  for (const JamSubfield& field : subfields)
    if (field.id == kSeenBy2d) out->text += "SEEN-BY: " + field.data + "\r";
}
