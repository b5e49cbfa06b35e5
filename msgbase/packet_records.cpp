// Packet header and packed messages built from what the library receives.
#include "msgbase/packet_records.h"

#include <cstdio>
#include <cstring>

#include "msgbase/msg_records.h"
#include "msgbase/packet_format.h"

namespace {

// A NUL-terminated field of at most size bytes with its NUL.
void appendField(std::string& out, const char* text, size_t size) {
  // Stopping at size - 1 leaves room for the NUL, and strnlen never looks past that, so a text
  // that fills its array without a NUL is not overrun. With size 4, "abcdef" becomes "abc" and a
  // NUL.
  out.append(text, strnlen(text, size - 1));
  out += '\0';
}

}  // namespace

// The number is zero-padded, so 26 gives "0000001A" before the extension; eight digits hold any
// uint32_t.
std::string packetFileName(uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X", unsigned(number));
  return name + std::string(pkt::kExtension);
}

std::string packetHeaderBytes(const NetAddress& from, const NetAddress& to, const struct tm& when,
                              const char* password) {
  // Starting from zeros at full size lets each field be written at its own offset, and bytes no
  // line below sets stay 0.
  std::string out(pkt::kHeaderSize, '\0');
  writeU16(&out, pkt::kOrigNode, from.node);
  writeU16(&out, pkt::kDestNode, to.node);
  writeU16(&out, pkt::kYear, uint16_t(when.tm_year + 1900));
  // tm_mon goes in as it is, counted from 0, so January is 0 and December 11, while the year above
  // is made a full one: tm_year 124 is stored as 2024.
  writeU16(&out, pkt::kMonth, uint16_t(when.tm_mon));
  writeU16(&out, pkt::kDay, uint16_t(when.tm_mday));
  writeU16(&out, pkt::kHour, uint16_t(when.tm_hour));
  writeU16(&out, pkt::kMinute, uint16_t(when.tm_min));
  writeU16(&out, pkt::kSecond, uint16_t(when.tm_sec));
  writeU16(&out, pkt::kPacketType, pkt::kType2);
  // A point sends with net 0xFFFF and its boss's net in AuxNet, so that
  // readers without point support take it for no one's node.
  writeU16(&out, pkt::kOrigNet, from.point ? pkt::kPointNet : from.net);
  writeU16(&out, pkt::kAuxNet, from.point ? from.net : 0);
  writeU16(&out, pkt::kDestNet, to.net);
  out[pkt::kProductLow] = char(pkt::kProductCode & 0xFF);
  out[pkt::kProductHigh] = char(pkt::kProductCode >> 8);
  out[pkt::kRevisionMajor] = char(pkt::kRevisionMajorValue);
  out[pkt::kRevisionMinor] = char(pkt::kRevisionMinorValue);
  // The replaced and inserted lengths are equal, so nothing behind the password shifts. A shorter
  // password leaves the zeros after it as padding; a longer one is cut at kPasswordSize.
  out.replace(pkt::kPassword, strnlen(password, pkt::kPasswordSize), password, strnlen(password, pkt::kPasswordSize));
  writeU16(&out, pkt::kQOrigZone, from.zone);
  writeU16(&out, pkt::kQDestZone, to.zone);
  // The copy holds the capability word high byte first, the reverse of the little-endian
  // kCapability below, so writeU16 cannot write it.
  out[pkt::kCapabilityCopy] = char(pkt::kCapabilityType2Plus >> 8);
  out[pkt::kCapabilityCopy + 1] = char(pkt::kCapabilityType2Plus & 0xFF);
  writeU16(&out, pkt::kCapability, pkt::kCapabilityType2Plus);
  writeU16(&out, pkt::kOrigZone, from.zone);
  writeU16(&out, pkt::kDestZone, to.zone);
  writeU16(&out, pkt::kOrigPoint, from.point);
  writeU16(&out, pkt::kDestPoint, to.point);
  return out;
}

std::string packedMessageBytes(const MessageHeader& header, const std::string& control, const std::string& text,
                               const std::string& echoTag, const NetAddress& packetTo) {
  std::string out;
  appendPackedMessage(out, header, control, text, echoTag, packetTo);
  return out;
}

void appendPackedMessage(std::string& packet, const MessageHeader& header, const std::string& control,
                         const std::string& text, const std::string& echoTag, const NetAddress& packetTo) {
  // An empty tag is the only sign of netmail; it decides the destination, the AREA line and how
  // the control lines are built.
  bool netmail = echoTag.empty();
  NetAddress from = readAddress(header.origin);
  NetAddress to = netmail ? readAddress(header.destination) : packetTo;
  std::string out(pkt::kMsgFixedSize, '\0');
  writeU16(&out, pkt::kMsgType, pkt::kMessageType);
  writeU16(&out, pkt::kMsgOrigNode, from.node);
  writeU16(&out, pkt::kMsgDestNode, to.node);
  writeU16(&out, pkt::kMsgOrigNet, from.net);
  writeU16(&out, pkt::kMsgDestNet, to.net);
  // The header keeps 32 attribute bits and the packet 16; the mask picks which of them leave the
  // base.
  writeU16(&out, pkt::kMsgAttribute, uint16_t(readU32(header.attributes) & pkt::kPackedAttributeMask));
  writeU16(&out, pkt::kMsgCost, 0);
  std::string date = fidoDateString(readDateStamp(header.dateWritten));
  // Overwriting just date.size() bytes keeps the fixed part's length, as long as the date fits its
  // field.
  out.replace(pkt::kMsgDateTime, date.size(), date);
  packet += out;
  // These three have no fixed offsets: a reader finds each by the NUL of the one before, so their
  // order matters.
  appendField(packet, header.toName, pkt::kToNameSize);
  appendField(packet, header.fromName, pkt::kFromNameSize);
  appendField(packet, header.subject, pkt::kSubjectSize);
  if (!netmail) {
    packet += pkt::kAreaLine;
    packet += echoTag;
    packet += '\r';
  }
  packet += controlLinesText(header, control, netmail);
  packet += text;
  // The text has no length field, so this NUL marks where the message ends.
  packet += '\0';
}
