// Decodes FidoNet Type 2 / 2+ packets (.pkt) as a tosser writes them, so
// tests can check what another program made of our messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PacketAddress {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
};
bool operator==(const PacketAddress& a, const PacketAddress& b);
std::string addressText(const PacketAddress& a);  // "z:n/n.p", ".p" only when not 0

// The 58-byte packet header.
struct PacketHeader {
  PacketAddress orig, dest;  // zone and point only when the packet says (2+ or QMail copy)
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // month 0-11
  uint16_t packetType = 0;
  bool type2plus = false;  // capability word valid with bit 0 set
  std::string password;
};

struct PacketMessage {
  // As packed.
  uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  uint16_t attribute = 0, cost = 0;
  std::string dateTime;  // the 20-byte field up to its NUL
  std::string toName, fromName, subject;
  std::string text;  // the whole text, CR line ends, without the NUL

  // Taken apart from the text.
  std::string area;                       // AREA: tag of echomail, empty for netmail
  std::vector<std::string> controlLines;  // every ^A line in order, without ^A and CR
  std::string body;                       // the lines that are neither AREA: nor ^A lines, each ended by CR
  // Full addresses: net/node from the packed header; for netmail zone from
  // INTL and points from FMPT/TOPT (0 when missing).
  PacketAddress orig, dest;
};

struct Packet {
  PacketHeader header;
  std::vector<PacketMessage> messages;
};

// False with *error set when the bytes are no well-formed packet (short
// header, unknown message type, a field running past the end, no
// terminating type 0).
bool readPacket(const std::string& bytes, Packet* out, std::string* error);

// The first control line starting with prefix (e.g. "MSGID: "), prefix removed;
// empty when there is none.
std::string controlValue(const PacketMessage& message, const std::string& prefix);
