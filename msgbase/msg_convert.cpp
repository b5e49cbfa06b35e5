// Header record <-> stored *.MSG bytes.
#include "msgbase/msg_convert.h"

#include <cstdio>
#include <cstring>

#include "msgbase/msg_format.h"

namespace {

// Lays out a message as the bytes of a *.MSG file and takes such bytes apart again.
// buildStoredMessage fills a zeroed fixed header, then appends address lines, control lines, text
// and a closing NUL; parseStoredMessage walks the same order backwards into a header, a control
// block and text. The fixed header has no place for zone and point, so in netmail they travel in
// the INTL, FMPT and TOPT lines, which addLine writes and applyAddressLine reads. Nothing is kept
// between calls.
const char* const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Copies a NUL-terminated field of at most size - 1 characters.
void putField(std::string& out, size_t offset, const char* field, size_t size) {
  // Replacing n bytes with n bytes keeps the length, so later offsets stay right. The NUL comes
  // from the zeros already in out.
  size_t n = strnlen(field, size - 1);
  out.replace(offset, n, field, n);
}

void putU16(std::string& out, size_t offset, uint16_t v) {
  out[offset] = char(v & 0xFF);
  out[offset + 1] = char(v >> 8);
}

uint16_t getU16(const std::string& in, size_t offset) {
  return readU16(reinterpret_cast<const uint8_t*>(in.data() + offset));
}

void getField(const std::string& in, size_t offset, size_t size, char* field) {
  // A stored field that lacks its NUL is cut at size - 1 characters, so the copy is terminated
  // either way. The caller must have checked that in covers the whole field.
  size_t n = strnlen(in.data() + offset, size - 1);
  std::memcpy(field, in.data() + offset, n);
  field[n] = '\0';
}

// Reads an unsigned decimal number at *p; false when there is none.
bool readNumber(const char** p, uint16_t* value) {
  unsigned long v = 0;
  const char* s = *p;
  if (*s < '0' || *s > '9') return false;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + unsigned(*s - '0');
    // Checked after each digit, so v cannot overflow however long the number is: 65535 passes,
    // 65536 fails. On failure neither *p nor *value changes.
    if (v > 0xFFFF) return false;
    s++;
  }
  *p = s;
  *value = uint16_t(v);
  return true;
}

// "zone:net/node" as INTL writes it.
bool readAddress(const char** p, uint16_t* zone, uint16_t* net, uint16_t* node) {
  // Works on a copy, so *p moves only past a complete address. The zone and net outputs may
  // already be set when a later part fails.
  const char* s = *p;
  if (!readNumber(&s, zone) || *s++ != ':') return false;
  if (!readNumber(&s, net) || *s++ != '/') return false;
  if (!readNumber(&s, node)) return false;
  *p = s;
  return true;
}

void addLine(std::string& out, const std::string& piece) {
  out += '\x01';
  out += piece;
  out += '\r';
}

bool isAddressLine(const std::string& piece) {
  // Exactly five characters are compared, so each tag must be five long; a shorter piece matches
  // none.
  for (const char* tag : {msgfmt::intlTag, msgfmt::fromPointTag, msgfmt::toPointTag})
    if (piece.compare(0, 5, tag) == 0) return true;
  return false;
}

// Picks zone and point of a netmail out of its INTL, FMPT and TOPT lines.
void applyAddressLine(const std::string& line, MessageHeader* header) {
  const char* s = line.c_str();
  uint16_t value;
  if (line.compare(0, 5, msgfmt::intlTag) == 0) {
    s += 5;
    uint16_t dz, dn, dd, oz, on, od;
    // INTL names the destination first, then the origin. Net and node are parsed only to reach the
    // zones, since the header carries them already. With "2:280/464 1:105/42" after the tag, the
    // destination gets zone 2 and the origin zone 1; a malformed line changes neither.
    if (!readAddress(&s, &dz, &dn, &dd) || *s++ != ' ' || !readAddress(&s, &oz, &on, &od)) return;
    writeU16(header->destination + 0, dz);
    writeU16(header->origin + 0, oz);
  } else if (line.compare(0, 5, msgfmt::fromPointTag) == 0) {
    s += 5;
    if (readNumber(&s, &value)) writeU16(header->origin + 6, value);
  } else if (line.compare(0, 5, msgfmt::toPointTag) == 0) {
    s += 5;
    if (readNumber(&s, &value)) writeU16(header->destination + 6, value);
  }
}

}  // namespace

std::string fidoDateString(const uint8_t dosStamp[4]) {
  uint16_t date = readU16(dosStamp), time = readU16(dosStamp + 2);
  // The date word holds the day in its low five bits, the month in the next four and the years
  // since 1980 above them.
  unsigned day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  unsigned seconds = (time & 31) * 2, minutes = (time >> 5) & 63, hours = time >> 11;
  const char* name = (month >= 1 && month <= 12) ? monthNames[month - 1] : monthNames[0];
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u %s %02u  %02u:%02u:%02u", day, name, year % 100,
                hours, minutes, seconds);
  return buffer;
}

bool parseFidoDate(const char* text, uint8_t dosStamp[4]) {
  unsigned day, year, hours, minutes, seconds;
  char name[4] = {0};
  int used = 0;
  // The six conversions must all succeed; text after the seconds is not looked at.
  if (std::sscanf(text, "%2u %3c %2u %2u:%2u:%2u%n", &day, name, &year, &hours, &minutes, &seconds,
                  &used) != 6)
    return false;
  unsigned month = 0;
  for (unsigned i = 0; i < 12; i++)
    if (std::strcmp(name, monthNames[i]) == 0) month = i + 1;
  // A month name that differs in case, such as "JAN", leaves month at 0 and is refused here,
  // before dosStamp is touched.
  if (month == 0 || day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 59) return false;
  // Two digits split at 80: 79 becomes 2079 and 80 becomes 1980, so the subtraction below cannot
  // go negative.
  unsigned fullYear = year >= 80 ? 1900 + year : 2000 + year;
  writeU16(dosStamp, uint16_t(day | (month << 5) | ((fullYear - 1980) << 9)));
  writeU16(dosStamp + 2, uint16_t((seconds / 2) | (minutes << 5) | (hours << 11)));
  return true;
}

std::string buildStoredMessage(const MessageHeader& header, const std::string& control,
                               const std::string& text, bool netmail) {
  // Starting from zeros ends every text field and leaves the header bytes not set below at 0.
  std::string out(msgfmt::headerSize, '\0');
  putField(out, msgfmt::fromName, header.fromName, msgfmt::fromNameSize);
  putField(out, msgfmt::toName, header.toName, msgfmt::toNameSize);
  putField(out, msgfmt::subject, header.subject, msgfmt::subjectSize);
  // The string comes from the same stamp that is copied below, so the two dates in the file agree,
  // to the stamp's two seconds.
  std::string date = fidoDateString(header.dateWritten);
  putField(out, msgfmt::dateTime, date.c_str(), msgfmt::dateTimeSize);
  putU16(out, msgfmt::destNode, readU16(header.destination + 4));
  putU16(out, msgfmt::origNode, readU16(header.origin + 4));
  putU16(out, msgfmt::origNet, readU16(header.origin + 2));
  putU16(out, msgfmt::destNet, readU16(header.destination + 2));
  out.replace(msgfmt::dateWritten, 4, reinterpret_cast<const char*>(header.dateWritten), 4);
  out.replace(msgfmt::dateArrived, 4, reinterpret_cast<const char*>(header.dateArrived), 4);
  // Squish-only bits (scanned, umsgid) have no place in the 16-bit word.
  putU16(out, msgfmt::attribute, uint16_t(readU32(header.attributes) & 0xFFFF));

  if (netmail) {
    // Six numbers of at most five digits, five separators, the five-character tag and the NUL need
    // 41 bytes.
    char line[64];
    std::snprintf(line, sizeof line, "%s%u:%u/%u %u:%u/%u", msgfmt::intlTag,
                  readU16(header.destination + 0), readU16(header.destination + 2),
                  readU16(header.destination + 4), readU16(header.origin + 0),
                  readU16(header.origin + 2), readU16(header.origin + 4));
    addLine(out, line);
    // A point of 0 gets no line; the reader starts from a zeroed header, so a missing line reads
    // back as 0.
    if (uint16_t point = readU16(header.origin + 6)) addLine(out, msgfmt::fromPointTag + std::to_string(point));
    if (uint16_t point = readU16(header.destination + 6))
      addLine(out, msgfmt::toPointTag + std::to_string(point));
  }
  size_t start = 0;
  // A block "\x01A\x01B" splits into an empty piece, "A" and "B", and the empty one is dropped. At
  // the last piece end is control.size(), so start moves past it and the loop ends.
  while (start <= control.size()) {
    size_t end = control.find('\x01', start);
    if (end == std::string::npos) end = control.size();
    std::string piece = control.substr(start, end - start);
    // Netmail address lines were just written from the header; a copy in
    // the block (a message read back and posted again) would double them.
    if (!piece.empty() && !(netmail && isAddressLine(piece))) addLine(out, piece);
    start = end + 1;
  }
  out += text;
  out += '\0';
  return out;
}

bool parseStoredMessage(const std::string& bytes, bool netmail, StoredMessage* out) {
  // The fixed offsets read below all rely on this length check.
  if (bytes.size() < msgfmt::headerSize) return false;
  MessageHeader& h = out->header;
  std::memset(&h, 0, sizeof h);
  getField(bytes, msgfmt::fromName, msgfmt::fromNameSize, h.fromName);
  getField(bytes, msgfmt::toName, msgfmt::toNameSize, h.toName);
  getField(bytes, msgfmt::subject, msgfmt::subjectSize, h.subject);
  writeU16(h.origin + 2, getU16(bytes, msgfmt::origNet));
  writeU16(h.origin + 4, getU16(bytes, msgfmt::origNode));
  writeU16(h.destination + 2, getU16(bytes, msgfmt::destNet));
  writeU16(h.destination + 4, getU16(bytes, msgfmt::destNode));
  // The 16-bit word is widened to 32 bits, so the Squish-only bits read back as 0.
  writeU32(h.attributes, getU16(bytes, msgfmt::attribute));
  std::memcpy(h.dateWritten, bytes.data() + msgfmt::dateWritten, 4);
  std::memcpy(h.dateArrived, bytes.data() + msgfmt::dateArrived, 4);
  // A writer of the other layout keeps zone/point (or nothing) in 176-183;
  // then the date string is the only date there is.
  if (readU32(h.dateWritten) == 0) {
    char date[msgfmt::dateTimeSize];
    getField(bytes, msgfmt::dateTime, msgfmt::dateTimeSize, date);
    // The result may be ignored: a string that does not parse leaves the stamp at zero.
    parseFidoDate(date, h.dateWritten);
  }

  size_t end = bytes.find('\0', msgfmt::headerSize);
  if (end == std::string::npos) end = bytes.size();
  std::string all = bytes.substr(msgfmt::headerSize, end - msgfmt::headerSize);
  out->control.clear();
  size_t pos = 0;
  // Only lines at the very front count as control lines. The first line without the 0x01 byte
  // starts the text, and any later 0x01 line stays in it.
  while (pos < all.size() && all[pos] == '\x01') {
    size_t cr = all.find('\r', pos);
    if (cr == std::string::npos) cr = all.size();
    std::string line = all.substr(pos + 1, cr - pos - 1);
    if (netmail) applyAddressLine(line, &h);
    // The CR is dropped and the leading 0x01 kept, which is the form buildStoredMessage splits.
    out->control += '\x01';
    out->control += line;
    // A last line without a CR ends at all.size(), which stops the loop and leaves the text empty.
    pos = cr < all.size() ? cr + 1 : cr;
    if (pos < all.size() && all[pos] == '\n') pos++;  // a CR LF writer
  }
  out->text = all.substr(pos);
  return true;
}
