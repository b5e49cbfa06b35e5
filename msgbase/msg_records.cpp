// Header record <-> stored *.MSG bytes.
#include "msgbase/msg_records.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "msgbase/msg_format.h"

namespace {

// Copies a NUL-terminated field of at most size - 1 characters.
void putField(std::string& out, size_t offset, const char* field, size_t size) {
  // Replaces n bytes by n bytes, so the length of out and the offsets of later fields stay put.
  // The terminating NUL is not written: it is there because buildStoredMessage fills the header
  // with zeros first.
  size_t n = strnlen(field, size - 1);
  out.replace(offset, n, field, n);
}

void getField(const std::string& in, size_t offset, size_t size, char* field) {
  // field must have room for size bytes. A stored field without a NUL loses its last character, so
  // 36 filled bytes come back as 35 and a NUL.
  size_t n = strnlen(in.data() + offset, size - 1);
  std::memcpy(field, in.data() + offset, n);
  field[n] = '\0';
}

// Reads an unsigned decimal number at *p; false when there is none.
bool readNumber(const char** p, uint16_t* value) {
  unsigned long v = 0;
  const char* s = *p;
  // At least one digit is required, so an empty string or a sign fails. On failure neither *p nor
  // *value is changed.
  if (*s < '0' || *s > '9') return false;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + unsigned(*s - '0');
    // Checked after each digit, so v cannot overflow however long the number is: 65535 passes,
    // 65536 fails.
    if (v > 0xFFFF) return false;
    s++;
  }
  *p = s;
  *value = uint16_t(v);
  return true;
}

// "zone:net/node" as INTL writes it.
bool readAddress(const char** p, uint16_t* zone, uint16_t* net, uint16_t* node) {
  // Works on a copy of the position, so *p moves only when the whole address was read. The outputs
  // may already be partly set on failure, and callers must not use them then.
  const char* s = *p;
  if (!readNumber(&s, zone) || *s++ != ':') return false;
  if (!readNumber(&s, net) || *s++ != '/') return false;
  if (!readNumber(&s, node)) return false;
  *p = s;
  return true;
}

void addLine(std::string& out, std::string_view piece) {
  out += '\x01';
  out += piece;
  out += '\r';
}

// The tags are five characters with their final space, so a shorter piece or one like "INTLX" does
// not match.
bool isAddressLine(std::string_view piece) {
  for (const char* tag : {msgfile::kIntlTag, msgfile::kFromPointTag, msgfile::kToPointTag})
    if (piece.compare(0, 5, tag) == 0) return true;
  return false;
}

// Picks zone and point of a netmail out of its INTL, FMPT and TOPT lines.
void applyAddressLine(const std::string& line, MessageHeader* header) {
  const char* s = line.c_str();
  uint16_t value;
  if (line.compare(0, 5, msgfile::kIntlTag) == 0) {
    s += 5;
    uint16_t dz, dn, dd, oz, on, od;
    // INTL names the destination first, then the origin. Reading into locals keeps a malformed
    // line from changing the header. Only the zones are used: for "INTL 2:280/1 1:10/5" the
    // destination gets zone 2 and the origin zone 1, while net and node stay as the stored header
    // gave them.
    if (!readAddress(&s, &dz, &dn, &dd) || *s++ != ' ' || !readAddress(&s, &oz, &on, &od)) return;
    writeU16(header->destination + kAddressZoneOffset, dz);
    writeU16(header->origin + kAddressZoneOffset, oz);
  } else if (line.compare(0, 5, msgfile::kFromPointTag) == 0) {
    s += 5;
    if (readNumber(&s, &value)) writeU16(header->origin + kAddressPointOffset, value);
  } else if (line.compare(0, 5, msgfile::kToPointTag) == 0) {
    s += 5;
    if (readNumber(&s, &value)) writeU16(header->destination + kAddressPointOffset, value);
  }
}

}  // namespace

std::string controlLinesText(const MessageHeader& header, const std::string& control, bool netmail) {
  std::string out;
  if (netmail) {
    NetAddress from = readAddress(header.origin), to = readAddress(header.destination);
    char line[64];
    // With 16-bit parts the longest line is 40 characters, well within the buffer.
    std::snprintf(line, sizeof line, "%s%u:%u/%u %u:%u/%u", msgfile::kIntlTag, to.zone, to.net, to.node, from.zone,
                  from.net, from.node);
    addLine(out, line);
    // Point 0 means no point and gets no line; parseStoredMessage gives 0 back when the line is
    // absent.
    if (from.point) addLine(out, msgfile::kFromPointTag + std::to_string(from.point));
    if (to.point) addLine(out, msgfile::kToPointTag + std::to_string(to.point));
  }
  size_t start = 0;
  while (start <= control.size()) {
    size_t end = control.find('\x01', start);
    // The last piece has no \x01 after it and runs to the end of the block. start then becomes
    // size + 1, which ends the loop. "\x01MSGID: a\x01CHRS: b" splits into an empty piece, which
    // is skipped, and two lines.
    if (end == std::string::npos) end = control.size();
    std::string_view piece = std::string_view(control).substr(start, end - start);
    // Netmail address lines were just written from the header; a copy in
    // the block (a message read back and posted again) would double them.
    if (!piece.empty() && !(netmail && isAddressLine(piece))) addLine(out, piece);
    start = end + 1;
  }
  return out;
}

std::string buildStoredMessage(const MessageHeader& header, const std::string& control, const std::string& text,
                               bool netmail) {
  std::string out;
  // Header, control lines (with INTL, FMPT, TOPT and CRs) and text in one allocation.
  out.reserve(msgfile::kHeaderSize + control.size() + 128 + text.size() + 1);
  // Must come before the fields are put in, since they overwrite bytes in place. Times read, cost,
  // reply-to and next reply are not set below and keep their zeros.
  out.assign(msgfile::kHeaderSize, '\0');
  putField(out, msgfile::kFromName, header.fromName, msgfile::kFromNameSize);
  putField(out, msgfile::kToName, header.toName, msgfile::kToNameSize);
  putField(out, msgfile::kSubject, header.subject, msgfile::kSubjectSize);
  std::string date = fidoDateString(readDateStamp(header.dateWritten));
  putField(out, msgfile::kDateTime, date.c_str(), msgfile::kDateTimeSize);
  NetAddress from = readAddress(header.origin), to = readAddress(header.destination);
  writeU16(&out, msgfile::kDestNode, to.node);
  writeU16(&out, msgfile::kOrigNode, from.node);
  writeU16(&out, msgfile::kOrigNet, from.net);
  writeU16(&out, msgfile::kDestNet, to.net);
  out.replace(msgfile::kDateWritten, 4, reinterpret_cast<const char*>(header.dateWritten), 4);
  out.replace(msgfile::kDateArrived, 4, reinterpret_cast<const char*>(header.dateArrived), 4);
  // Squish-only bits (scanned, umsgid) have no place in the 16-bit word.
  writeU16(&out, msgfile::kAttribute, uint16_t(readU32(header.attributes) & 0xFFFF));

  // Everything before this wrote at fixed offsets; from here on the file grows by appending. The
  // control lines must directly follow the header, because takeControlLines stops at the first
  // line that does not start with \x01.
  out += controlLinesText(header, control, netmail);
  out += text;
  out += '\0';
  return out;
}

size_t takeControlLines(const std::string& text, size_t pos, bool netmail, MessageHeader* header,
                        std::string* control) {
  control->clear();
  while (pos < text.size() && text[pos] == '\x01') {
    size_t cr = text.find('\r', pos);
    // A last line without a CR takes the rest of the text, and the returned position is then
    // text.size().
    if (cr == std::string::npos) cr = text.size();
    std::string line = text.substr(pos + 1, cr - pos - 1);
    // Address lines set the header and still go into *control like the others, which is why
    // controlLinesText leaves them out when the message is posted again.
    if (netmail) applyAddressLine(line, header);
    *control += '\x01';
    *control += line;
    // For "\x01PID: x\r\nHi" the CR is at 7, pos becomes 8, the LF moves it to 9, and the text is
    // "Hi".
    pos = cr < text.size() ? cr + 1 : cr;
    if (pos < text.size() && text[pos] == '\n') pos++;  // a CR LF writer
  }
  return pos;
}

bool parseStoredMessage(const std::string& bytes, bool netmail, StoredMessage* out) {
  if (bytes.size() < msgfile::kHeaderSize) return false;
  MessageHeader& h = out->header;
  // Clears what an earlier message may have left in *out. Zones and points stay 0 unless address
  // lines of a netmail set them further down, so this must come before takeControlLines.
  std::memset(&h, 0, sizeof h);
  getField(bytes, msgfile::kFromName, msgfile::kFromNameSize, h.fromName);
  getField(bytes, msgfile::kToName, msgfile::kToNameSize, h.toName);
  getField(bytes, msgfile::kSubject, msgfile::kSubjectSize, h.subject);
  writeU16(h.origin + kAddressNetOffset, readU16(bytes, msgfile::kOrigNet));
  writeU16(h.origin + kAddressNodeOffset, readU16(bytes, msgfile::kOrigNode));
  writeU16(h.destination + kAddressNetOffset, readU16(bytes, msgfile::kDestNet));
  writeU16(h.destination + kAddressNodeOffset, readU16(bytes, msgfile::kDestNode));
  writeU32(h.attributes, readU16(bytes, msgfile::kAttribute));
  std::memcpy(h.dateWritten, bytes.data() + msgfile::kDateWritten, 4);
  std::memcpy(h.dateArrived, bytes.data() + msgfile::kDateArrived, 4);
  // A writer of the other layout keeps zone/point (or nothing) in 176-183;
  // then the date string is the only date there is.
  if (readU32(h.dateWritten) == 0) {
    char date[msgfile::kDateTimeSize];
    getField(bytes, msgfile::kDateTime, msgfile::kDateTimeSize, date);
    DateStamp stamp;
    // When the date string cannot be parsed either, dateWritten stays 0.
    if (parseFidoDate(date, &stamp)) writeDateStamp(h.dateWritten, stamp);
  }

  // With a file of exactly 190 bytes the search finds nothing, end is 190, and control and text
  // both come out empty.
  size_t end = bytes.find('\0', msgfile::kHeaderSize);
  if (end == std::string::npos) end = bytes.size();
  std::string all = bytes.substr(msgfile::kHeaderSize, end - msgfile::kHeaderSize);
  size_t pos = takeControlLines(all, 0, netmail, &h, &out->control);
  out->text = all.substr(pos);
  return true;
}
