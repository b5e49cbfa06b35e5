// The packet decoder the interoperability tests rely on, held against
// packets assembled by hand from the Type 2+ layout.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/packet_reader.h"

namespace {

// Builds whole packets in memory as byte strings and holds readPacket to them, first for what must
// decode and then for what must be refused with a telling error. packetHeader and packed lay
// fields end to end through le16, low byte first, and a test joins a header, messages and a
// closing zero word. The order of concatenation is the layout, so a piece added or dropped shifts
// what follows it.
std::string le16(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }

// Header of a Type 2+ packet from point 2:240/5.3 (net 0xFFFF, real net in
// AuxNet) to 2:240/1, 16 Dec 2026 15:20:08 (month 11).
std::string packetHeader(bool type2plus) {
  std::string h = le16(5) + le16(1) + le16(2026) + le16(11) + le16(16) + le16(15) + le16(20) + le16(8);
  h += le16(0) + le16(2);                                              // baud, packet type
  h += le16(type2plus ? 0xFFFF : 240) + le16(240);                     // origNet, destNet
  h += std::string("\xfe\x01", 2);                                     // product code low, revision major
  // The explicit length keeps the two padding NULs; without it the field would shrink to six bytes
  // and later fields would shift.
  h += std::string("SECRET\0\0", 8);                                   // password
  h += le16(2) + le16(2);                                              // QMail zone copies
  h += le16(240);                                                      // AuxNet
  // Capability word 1 is stored as 01 00, so its swapped copy is 00 01. The plain variant zeroes
  // both, and the reader must then report type2plus as false.
  h += type2plus ? std::string("\x00\x01", 2) : std::string(2, '\0');  // CW byte-swapped copy
  h += std::string("\x00\x07", 2);                                     // product code high, revision minor
  h += le16(type2plus ? 1 : 0);                                        // capability word
  h += le16(2) + le16(2) + le16(3) + le16(0);                          // zones, points
  h += std::string(4, '\0');                                           // product data
  return h;
}

std::string packed(unsigned origNode, unsigned destNode, unsigned origNet, unsigned destNet, unsigned attribute,
                   const std::string& to, const std::string& from, const std::string& subject,
                   const std::string& text) {
  // Seven words and the 20-byte date make 34 fixed bytes; the four strings after them vary in
  // length and end at their NUL.
  std::string m = le16(2) + le16(origNode) + le16(destNode) + le16(origNet) + le16(destNet) + le16(attribute) + le16(0);
  std::string date = "16 Dec 26  15:20:08";
  date.resize(20, '\0');
  return m + date + to + '\0' + from + '\0' + subject + '\0' + text + '\0';
}

// The literal is split after \x01 because F is a hex digit: joined, \x01F would be the single byte
// 0x1F. Via follows the text to show that control lines are collected there too.
const std::string netmailText =
    "\x01INTL 1:123/4 2:240/5\r\x01"
    "FMPT 3\r\x01TOPT 7\r\x01MSGID: 2:240/5.3 0000abcd\rHello\r\x01Via x\r";
// SEEN-BY has no \x01 in front, so it stays in the body, while PATH has one and becomes a control
// line.
const std::string echoText = "AREA:QUILLOX.ECHO\r\x01MSGID: 2:240/5 1\rBody\rSEEN-BY: 240/1 5\r\x01PATH: 240/5\r";

TEST(PacketReader, DecodesHeaderAndMessages) {
  std::string bytes = packetHeader(true) +
                      packed(5, 4, 240, 123, 0x0001, "Far Receiver", "Point Sender", "Across zones", netmailText) +
                      packed(5, 1, 240, 240, 0, "All", "Sysop", "Echo one", echoText) + le16(0);
  Packet p;
  std::string error;
  ASSERT_TRUE(readPacket(bytes, &p, &error)) << error;
  EXPECT_TRUE(p.header.type2plus);
  EXPECT_EQ(addressText(p.header.orig), "2:240/5.3");
  EXPECT_EQ(addressText(p.header.dest), "2:240/1");
  EXPECT_EQ(p.header.month, 11);
  EXPECT_EQ(p.header.password, "SECRET");
  ASSERT_EQ(p.messages.size(), 2u);

  const PacketMessage& net = p.messages[0];
  EXPECT_EQ(net.toName, "Far Receiver");
  EXPECT_EQ(net.fromName, "Point Sender");
  EXPECT_EQ(net.subject, "Across zones");
  EXPECT_EQ(net.dateTime, "16 Dec 26  15:20:08");
  EXPECT_EQ(net.attribute, 1);
  EXPECT_EQ(addressText(net.orig), "2:240/5.3");
  // The message header holds just 123/4; zone 1 comes from INTL and point 7 from TOPT.
  EXPECT_EQ(addressText(net.dest), "1:123/4.7");
  EXPECT_EQ(net.area, "");
  EXPECT_EQ(net.body, "Hello\r");
  EXPECT_EQ(net.controlLines, (std::vector<std::string>{"INTL 1:123/4 2:240/5", "FMPT 3", "TOPT 7",
                                                        "MSGID: 2:240/5.3 0000abcd", "Via x"}));
  EXPECT_EQ(controlValue(net, "MSGID: "), "2:240/5.3 0000abcd");

  const PacketMessage& echo = p.messages[1];
  EXPECT_EQ(echo.area, "QUILLOX.ECHO");
  EXPECT_EQ(echo.body, "Body\rSEEN-BY: 240/1 5\r");
  EXPECT_EQ(controlValue(echo, "PATH: "), "240/5");
  // Without an INTL line the zone is reported as 0, although the packet header names zone 2.
  EXPECT_EQ(addressText(echo.orig), "0:240/5");
}

TEST(PacketReader, PlainType2KeepsQMailZones) {
  Packet p;
  std::string error;
  ASSERT_TRUE(readPacket(packetHeader(false) + le16(0), &p, &error)) << error;
  EXPECT_FALSE(p.header.type2plus);
  // The plain header still holds point 3 in its later fields, yet the address must come back
  // without it.
  EXPECT_EQ(addressText(p.header.orig), "2:240/5");
  EXPECT_TRUE(p.messages.empty());
}

TEST(PacketReader, RejectsMalformedPackets) {
  // The message takes 53 bytes. Cut to 20, it ends six bytes into the date; without its last byte,
  // the text has no NUL. The 36 T's leave no room for a NUL in a 36-byte name.
  std::string good = packed(5, 4, 240, 123, 0, "To", "From", "Subj", "Text\r");
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {packetHeader(true).substr(0, 40), "shorter than its 58-byte header"},
      {packetHeader(true) + good, "without the terminating type 0"},
      {packetHeader(true) + good.substr(0, 20), "cut short"},
      {packetHeader(true) + le16(3), "of type 3"},
      {packetHeader(true) + packed(1, 2, 3, 4, 0, std::string(36, 'T'), "F", "S", "x") + le16(0), "past its limit"},
      {packetHeader(true) + good.substr(0, good.size() - 1), "past its limit or the end"},
  };
  for (const Case& c : cases) {
    Packet p;
    std::string error;
    EXPECT_FALSE(readPacket(c.bytes, &p, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
