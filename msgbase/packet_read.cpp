// Reading a packet back for show-packet: the header, then every packed
// message turned into the record show prints. A packet area itself is only
// written; it has no messages to list.
#include <algorithm>
#include <cstring>

#include "msgbase/area.h"
#include "msgbase/msg_records.h"
#include "msgbase/packet_format.h"
#include "msgbase/packet_records.h"
#include "platform/platform.h"

namespace {

// Reads at fixed offsets without checking the length, so the caller must make sure first that
// bytes holds the whole 58-byte header, as parsePacket does.
void readSummary(const std::string& bytes, PacketSummary* s) {
  s->capabilityWord = readU16(bytes, pkt::kCapability);
  uint16_t copy = readU16(bytes, pkt::kCapabilityCopy);
  // The copy is stored with its bytes swapped: a capability word of 0x0001 has 0x0100 as its copy,
  // which swaps back to 0x0001.
  uint16_t swapped = uint16_t((copy >> 8) | (copy << 8));
  // Two zero words also agree, so bit 0 has to be set as well before the packet counts as Type 2+.
  s->type2plus = (s->capabilityWord & pkt::kCapabilityType2Plus) && s->capabilityWord == swapped;
  s->from.node = readU16(bytes, pkt::kOrigNode);
  s->to.node = readU16(bytes, pkt::kDestNode);
  s->from.net = readU16(bytes, pkt::kOrigNet);
  s->to.net = readU16(bytes, pkt::kDestNet);
  // This choice rests on type2plus, so the capability words must be read first. A plain Type 2
  // header gives its zones at the older offsets, and its points stay 0.
  s->from.zone = readU16(bytes, s->type2plus ? pkt::kOrigZone : pkt::kQOrigZone);
  s->to.zone = readU16(bytes, s->type2plus ? pkt::kDestZone : pkt::kQDestZone);
  if (s->type2plus) {
    s->from.point = readU16(bytes, pkt::kOrigPoint);
    s->to.point = readU16(bytes, pkt::kDestPoint);
    // A point sender may put 0xFFFF in the net field; its real net is then in kAuxNet.
    if (s->from.point && s->from.net == pkt::kPointNet) s->from.net = readU16(bytes, pkt::kAuxNet);
  }
  s->year = readU16(bytes, pkt::kYear);
  // Stored as 0-11, reported as 1-12: a stored 0 is January.
  s->month = readU16(bytes, pkt::kMonth) + 1;
  s->day = readU16(bytes, pkt::kDay);
  s->hour = readU16(bytes, pkt::kHour);
  s->minute = readU16(bytes, pkt::kMinute);
  s->second = readU16(bytes, pkt::kSecond);
  // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended where char is
  // signed: 0xFE and 0x0F give 0x0FFE.
  s->productCode = uint16_t(uint8_t(bytes[pkt::kProductLow]) | (uint8_t(bytes[pkt::kProductHigh]) << 8));
  s->revisionMajor = uint8_t(bytes[pkt::kRevisionMajor]);
  s->revisionMinor = uint8_t(bytes[pkt::kRevisionMinor]);
  // A password of 8 characters fills the field and has no NUL, so the length is bounded by the
  // field.
  s->password.assign(bytes.data() + pkt::kPassword, strnlen(bytes.data() + pkt::kPassword, pkt::kPasswordSize));
}

// The NUL-terminated string at *pos of at most limit bytes with its NUL
// (0: unbounded); false when it runs past the limit or the end.
bool takeString(const std::string& bytes, size_t* pos, size_t limit, std::string* out) {
  size_t nul = bytes.find('\0', *pos);
  // The limit counts the NUL: with 36, a name of 35 characters passes and one of 36 fails. On
  // failure *pos and *out stay as they were.
  if (nul == std::string::npos || (limit && nul - *pos >= limit)) return false;
  out->assign(bytes, *pos, nul - *pos);
  *pos = nul + 1;
  return true;
}

// Cuts text to size - 1 bytes and ends it with a NUL; size must be at least 1, or the subtraction
// wraps.
void copyField(char* field, size_t size, const std::string& text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// One packed message at *pos (its type word) into *out.
bool readPackedMessage(const std::string& bytes, size_t* pos, const PacketSummary& summary, PackedMessage* out,
                       std::string* why) {
  // The subtraction cannot wrap: parsePacket has already found the two-byte type word at *pos.
  if (bytes.size() - *pos < pkt::kMsgFixedSize) {
    *why = "ends inside the fixed part of a message";
    return false;
  }
  size_t at = *pos;
  MessageHeader& h = out->stored.header;
  std::memset(&h, 0, sizeof h);
  writeU16(h.origin + kAddressNodeOffset, readU16(bytes, at + pkt::kMsgOrigNode));
  writeU16(h.destination + kAddressNodeOffset, readU16(bytes, at + pkt::kMsgDestNode));
  writeU16(h.origin + kAddressNetOffset, readU16(bytes, at + pkt::kMsgOrigNet));
  writeU16(h.destination + kAddressNetOffset, readU16(bytes, at + pkt::kMsgDestNet));
  // The fixed part of a packed message has no zones, so the packet header's serve as the start;
  // takeControlLines gets the header later.
  writeU16(h.origin, summary.from.zone);
  writeU16(h.destination, summary.to.zone);
  writeU32(h.attributes, readU16(bytes, at + pkt::kMsgAttribute));
  // One byte more than the field, zeroed, so the date ends in a NUL even when all 20 bytes are
  // used.
  char date[pkt::kMsgDateTimeSize + 1] = {};
  std::memcpy(date, bytes.data() + at + pkt::kMsgDateTime, pkt::kMsgDateTimeSize);
  DateStamp stamp;
  // A date that cannot be parsed does not fail the message; dateWritten then stays zero.
  if (parseFidoDate(date, &stamp)) writeDateStamp(h.dateWritten, stamp);

  // Works on a copy of the position; *pos moves only once the whole message has been read.
  size_t p = at + pkt::kMsgFixedSize;
  std::string to, from, subject, text;
  if (!takeString(bytes, &p, pkt::kToNameSize, &to) || !takeString(bytes, &p, pkt::kFromNameSize, &from) ||
      !takeString(bytes, &p, pkt::kSubjectSize, &subject)) {
    *why = "a name or the subject runs past its field";
    return false;
  }
  if (!takeString(bytes, &p, 0, &text)) {
    *why = "the text has no terminating NUL";
    return false;
  }
  copyField(h.toName, sizeof h.toName, to);
  copyField(h.fromName, sizeof h.fromName, from);
  copyField(h.subject, sizeof h.subject, subject);

  size_t start = 0;
  out->echoTag.clear();
  size_t areaLength = std::strlen(pkt::kAreaLine);
  // Only an AREA: line at the very start counts. "AREA:TEST\rHi" has its CR at 9, so the tag is
  // "TEST" and the text goes on at 10.
  if (text.compare(0, areaLength, pkt::kAreaLine) == 0) {
    size_t cr = text.find('\r');
    if (cr == std::string::npos) cr = text.size();
    out->echoTag = text.substr(areaLength, cr - areaLength);
    start = cr < text.size() ? cr + 1 : cr;
  }
  // An AREA: line with nothing after it also leaves the tag empty, and the message is then handled
  // as netmail.
  bool netmail = out->echoTag.empty();
  start = takeControlLines(text, start, netmail, &h, &out->stored.control);
  out->stored.text = text.substr(start);
  *pos = p;
  return true;
}

}  // namespace

Status readPacketFile(const std::string& path, PacketSummary* summary, std::vector<PackedMessage>* messages) {
  messages->clear();
  std::string bytes;
  Status status = readWholeFile(path, &bytes, kOpenRegularOnly);
  if (!status.ok()) return status;
  return parsePacket(bytes, path, summary, messages);
}

// Messages read before a failure stay in *messages, and *summary is filled once the header is long
// enough, even when the packet type is then refused.
Status parsePacket(const std::string& bytes, const std::string& path, PacketSummary* summary,
                   std::vector<PackedMessage>* messages) {
  messages->clear();
  if (bytes.size() < pkt::kHeaderSize)
    return failure(StatusCode::corrupt, path,
                   std::to_string(bytes.size()) + " bytes, shorter than the 58-byte packet header");
  *summary = PacketSummary{};
  readSummary(bytes, summary);
  uint16_t type = readU16(bytes, pkt::kPacketType);
  if (type != pkt::kType2) return failure(StatusCode::corrupt, path, "packet type " + std::to_string(type) + ", not 2");
  size_t pos = pkt::kHeaderSize;
  for (;;) {
    // pos never passes the end, since a string is taken only up to a NUL that was found, so this
    // cannot wrap.
    if (bytes.size() - pos < 2)
      return failure(StatusCode::corrupt, path,
                     "ends at byte " + std::to_string(pos) + " without the end-of-packet mark");
    uint16_t messageType = readU16(bytes, pos);
    // Success ends here; bytes after the end mark are not looked at.
    if (messageType == pkt::kEndOfPacket) return {};
    // Built before readPackedMessage moves pos, so it names where the message starts: the first
    // one is at byte 58.
    std::string where = "message " + std::to_string(messages->size() + 1) + " at byte " + std::to_string(pos);
    if (messageType != pkt::kMessageType)
      return failure(StatusCode::corrupt, path, where + " has type " + std::to_string(messageType) + ", not 2");
    PackedMessage message;
    std::string why;
    if (!readPackedMessage(bytes, &pos, *summary, &message, &why))
      return failure(StatusCode::corrupt, path, where + ": " + why);
    message.stored.number = uint32_t(messages->size() + 1);
    messages->push_back(message);
  }
}

static Status writtenOnly(Area* area) {
  return failure(StatusCode::invalid, area->path, "a packet directory is only written; read a packet with show-packet");
}

Status packetList(Area* area, std::vector<uint32_t>* numbers) {
  numbers->clear();
  return writtenOnly(area);
}

Status packetRead(Area* area, uint32_t, StoredMessage*) { return writtenOnly(area); }

// The refusal becomes the one problem line, so a packet area is not reported as consistent.
std::vector<std::string> packetCheck(Area* area) { return {writtenOnly(area).reason}; }

std::vector<std::string> packetNotes(Area*) { return {}; }
