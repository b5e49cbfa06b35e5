// Packet bytes against fixtures worked out by hand from the Type 2+ layout
// (58-byte header, packed messages), and reading them back for show-packet.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/packet_records.h"
#include "tests/support/test_support.h"

namespace {

// Checks the packet writer byte for byte against literal fixtures, then feeds the writer's output
// to the reader, whole, damaged and changed one byte at a time. bytes builds the fixtures and hex
// turns both sides into readable text for comparison. messageHeader supplies the stored record
// that packedMessageBytes packs, and a full packet is packetHeaderBytes, the packed messages and
// two zero bytes, in that order.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += char(v);
  return out;
}

struct tm runDate() {  // 16 Dec 2026 20:05:35
  struct tm t {};
  // struct tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 20;
  t.tm_min = 5;
  t.tm_sec = 35;
  return t;
}

struct HeaderCase {
  const char* name;
  NetAddress from, to;
  const char* password;
  // Left empty when a case checks just the password field and the word behind it.
  std::string expected;
};

// The two headers packetHeaderBytes must write on 16 Dec 2026 20:05:35,
// one field a line as formats.md lays them out.
// clang-format off
const std::string kNodeHeader = bytes({  // 2:240/5 to 2:240/1, password SECRET
    0x05, 0x00,                          // 0 origNode 5
    0x01, 0x00,                          // 2 destNode 1
    0xEA, 0x07, 0x0B, 0x00, 0x10, 0x00,  // 4 year 2026, month 11 (December), day 16
    0x14, 0x00, 0x05, 0x00, 0x23, 0x00,  // 10 hour 20, minute 5, second 35
    0x00, 0x00,                          // 16 baud
    0x02, 0x00,                          // 18 packet type 2
    0xF0, 0x00,                          // 20 origNet 240
    0xF0, 0x00,                          // 22 destNet 240
    0xFE, 0x01,                          // 24 productCode low byte, revision major
    'S', 'E', 'C', 'R', 'E', 'T', 0, 0,  // 26 password
    0x02, 0x00,                          // 34 origZone 2
    0x02, 0x00,                          // 36 destZone 2
    0x00, 0x00,                          // 38 AuxNet
    0x00, 0x01,                          // 40 capability word, byte-swapped
    0x0F, 0x00,                          // 42 productCode high byte, revision minor
    0x01, 0x00,                          // 44 capability word: Type 2+
    0x02, 0x00,                          // 46 origZone 2
    0x02, 0x00,                          // 48 destZone 2
    0x00, 0x00,                          // 50 origPoint 0
    0x00, 0x00,                          // 52 destPoint 0
    0x00, 0x00, 0x00, 0x00,              // 54 product data
});
// A point: net 0xFFFF, its boss's net in AuxNet (38), point at 50.
const std::string kPointHeader = bytes({  // 2:240/5.7 to 1:2/3.4, no password
    0x05, 0x00,                          // 0 origNode 5
    0x03, 0x00,                          // 2 destNode 3
    0xEA, 0x07, 0x0B, 0x00, 0x10, 0x00,  // 4 year 2026, month 11 (December), day 16
    0x14, 0x00, 0x05, 0x00, 0x23, 0x00,  // 10 hour 20, minute 5, second 35
    0x00, 0x00,                          // 16 baud
    0x02, 0x00,                          // 18 packet type 2
    0xFF, 0xFF,                          // 20 origNet: a point
    0x02, 0x00,                          // 22 destNet 2
    0xFE, 0x01,                          // 24 productCode low byte, revision major
    0, 0, 0, 0, 0, 0, 0, 0,              // 26 password: none
    0x02, 0x00,                          // 34 origZone 2
    0x01, 0x00,                          // 36 destZone 1
    0xF0, 0x00,                          // 38 AuxNet 240
    0x00, 0x01,                          // 40 capability word, byte-swapped
    0x0F, 0x00,                          // 42 productCode high byte, revision minor
    0x01, 0x00,                          // 44 capability word: Type 2+
    0x02, 0x00,                          // 46 origZone 2
    0x01, 0x00,                          // 48 destZone 1
    0x07, 0x00,                          // 50 origPoint 7
    0x04, 0x00,                          // 52 destPoint 4
    0x00, 0x00, 0x00, 0x00,              // 54 product data
});
// clang-format on

TEST(PacketFormat, HeaderForNodeAndPointOrigin) {
  const HeaderCase cases[] = {
      {"node 2:240/5 to 2:240/1, password", {2, 240, 5, 0}, {2, 240, 1, 0}, "SECRET", kNodeHeader},
      {"point 2:240/5.7 to 1:2/3.4, no password", {2, 240, 5, 7}, {1, 2, 3, 4}, "", kPointHeader},
      // Eight characters fill the field without a NUL.
      {"eight-character password", {2, 240, 5, 0}, {2, 240, 1, 0}, "ABCDEFGH", ""},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    struct tm when = runDate();
    std::string header = packetHeaderBytes(c.from, c.to, when, c.password);
    ASSERT_EQ(header.size(), 58u);
    if (!c.expected.empty()) {
      EXPECT_BYTES(c.expected, header);
    } else {
      EXPECT_EQ(header.substr(26, 8), "ABCDEFGH");
      EXPECT_EQ(header.substr(34, 2), bytes({0x02, 0x00}));
    }
  }
}

// 3 Mar 1993 14:05:06 as a DOS stamp: date 0x1A63, time 0x70A3.
MessageHeader messageHeader(const char* subject, NetAddress from, NetAddress to, uint32_t attributes) {
  MessageHeader h;
  // Clearing the record first gives the fields not set below, such as the arrival date, a known
  // zero value.
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.fromName, "Sysop");
  std::strcpy(h.toName, "All");
  std::strcpy(h.subject, subject);
  writeAddress(h.origin, from);
  writeAddress(h.destination, to);
  writeU32(h.attributes, attributes);
  // Date 0x1A63 splits into year 13 after 1980, month 3 and day 3; time 0x70A3 into hour 14,
  // minute 5 and 3 two-second units, hence :06.
  writeDateStamp(h.dateWritten, DateStamp{0x1A63, 0x70A3});
  return h;
}

// The 19 characters and the appended NUL fill the 20-byte date field exactly.
const std::string kPackedDate = std::string("03 Mar 93  14:05:06") + '\0';

TEST(PacketFormat, PackedEchomailMessage) {
  // Private and Local set: Private travels, Local is this system's business.
  MessageHeader h = messageHeader("News", {2, 240, 5, 0}, {2, 240, 5, 0}, kAttrPrivate | kAttrLocal);
  std::string packed =
      packedMessageBytes(h, "\x01MSGID: 2:240/5 12345678", "Hello\r", "TEST.ECHO", NetAddress{2, 240, 1, 0});
  // Echomail goes to the packet's destination, 240/1.
  std::string expected = bytes({0x02, 0x00, 0x05, 0x00, 0x01, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x01, 0x00, 0x00, 0x00}) +
                         kPackedDate + std::string("All\0Sysop\0News\0", 15) +
                         "AREA:TEST.ECHO\r\x01MSGID: 2:240/5 12345678\rHello\r" + '\0';
  EXPECT_BYTES(expected, packed);
}

TEST(PacketFormat, PackedNetmailMessageBetweenPoints) {
  MessageHeader h =
      messageHeader("Report", {2, 240, 5, 7}, {1, 2, 3, 4}, kAttrCrash | kAttrKillSent | kAttrLocal | kAttrSent);
  std::string packed = packedMessageBytes(h, "\x01MSGID: 2:240/5.7 0000abcd", "Hi\r", "", NetAddress{2, 240, 5, 0});
  std::string expected = bytes({0x02, 0x00, 0x05, 0x00, 0x03, 0x00, 0xF0, 0x00, 0x02, 0x00, 0x82, 0x00, 0x00, 0x00}) +
                         kPackedDate + std::string("All\0Sysop\0Report\0", 17) +
                         "\x01INTL 1:2/3 2:240/5\r\x01"
                         "FMPT 7\r\x01TOPT 4\r\x01MSGID: 2:240/5.7 0000abcd\rHi\r" +
                         '\0';
  EXPECT_BYTES(expected, packed);
}

TEST(PacketFormat, AreaSyntaxAndTypeCodes) {
  AreaSpec spec = parseAreaSpec("@/var/fido/inbound");
  EXPECT_EQ(spec.format->id, AreaFormat::packet);
  EXPECT_EQ(spec.path, "/var/fido/inbound");
  EXPECT_EQ(areaTypeCode(spec, true), kAreaTypePacket);
  EXPECT_EQ(areaTypeCode(spec, false), kAreaTypePacket | kAreaTypeEchomail);
  EXPECT_EQ(packetFileName(0x00AB12CD), "00AB12CD.pkt");
}

// A whole packet from the fixtures above reads back into the records show prints.
TEST(PacketFormat, ReadBackOfAWholePacket) {
  ScratchDir scratch;
  struct tm when = runDate();
  MessageHeader echo = messageHeader("News", {2, 240, 5, 7}, {2, 240, 5, 0}, 0);
  MessageHeader net = messageHeader("Report", {2, 240, 5, 7}, {1, 2, 3, 4}, kAttrCrash);
  std::string packet =
      packetHeaderBytes({2, 240, 5, 7}, {2, 240, 1, 0}, when, "PW") +
      packedMessageBytes(echo, "\x01MSGID: 2:240/5.7 1", "Hello\rWorld\r", "TEST.ECHO", NetAddress{2, 240, 1, 0}) +
      packedMessageBytes(net, "\x01MSGID: 2:240/5.7 2", "Hi\r", "", NetAddress{2, 240, 1, 0}) + std::string(2, '\0');
  writeFile(scratch / "a.pkt", packet);

  PacketSummary summary;
  std::vector<PackedMessage> messages;
  Status status = readPacketFile(scratch / "a.pkt", &summary, &messages);
  ASSERT_TRUE(status.ok()) << status.reason;
  EXPECT_TRUE(summary.type2plus);
  EXPECT_EQ(summary.from.net, 240);  // from AuxNet
  EXPECT_EQ(summary.from.point, 7);
  EXPECT_EQ(summary.month, 12);
  EXPECT_EQ(summary.password, "PW");
  EXPECT_EQ(summary.productCode, 0x0FFE);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].echoTag, "TEST.ECHO");
  EXPECT_EQ(messages[0].stored.control, "\x01MSGID: 2:240/5.7 1");
  EXPECT_EQ(messages[0].stored.text, "Hello\rWorld\r");
  EXPECT_STREQ(messages[0].stored.header.subject, "News");
  EXPECT_EQ(readU16(messages[0].stored.header.dateWritten), 0x1A63);
  EXPECT_EQ(messages[1].echoTag, "");
  EXPECT_EQ(messages[1].stored.number, 2u);
  EXPECT_EQ(messages[1].stored.text, "Hi\r");
  NetAddress from = readAddress(messages[1].stored.header.origin);
  NetAddress to = readAddress(messages[1].stored.header.destination);
  EXPECT_EQ(std::vector<int>({from.zone, from.net, from.node, from.point}), std::vector<int>({2, 240, 5, 7}));
  EXPECT_EQ(std::vector<int>({to.zone, to.net, to.node, to.point}), std::vector<int>({1, 2, 3, 4}));
  EXPECT_EQ(readU32(messages[1].stored.header.attributes), kAttrCrash);

  // Damage is named, and what came before it is still handed out.
  struct DamageCase {
    std::string bytes;
    const char* reason;
    size_t messagesRead;
  };
  const DamageCase damaged[] = {
      {packet.substr(0, 40), "shorter than the 58-byte packet header", 0},
      {packet.substr(0, 18) + bytes({0x01, 0x00}) + packet.substr(20), "packet type 1, not 2", 0},
      {packet.substr(0, packet.size() - 2), "without the end-of-packet mark", 2},
      {packet.substr(0, packet.size() - 3), "the text has no terminating NUL", 1},
      {packet.substr(0, 58) + bytes({0x03, 0x00}), "has type 3, not 2", 0},
  };
  for (const DamageCase& c : damaged) {
    writeFile(scratch / "bad.pkt", c.bytes);
    status = readPacketFile(scratch / "bad.pkt", &summary, &messages);
    EXPECT_EQ(status.code, StatusCode::corrupt) << c.reason;
    EXPECT_NE(status.reason.find(c.reason), std::string::npos) << status.reason;
    EXPECT_EQ(messages.size(), c.messagesRead) << c.reason;
  }
}

// Packets come from outside: every cut and every byte set to 0x00 or 0xFF
// must read without running past the data (the sanitizer build watches),
// either whole or as damage with a reason.
TEST(PacketFormat, CutAndChangedPacketsReadWithoutOverrun) {
  struct tm when = runDate();
  MessageHeader h = messageHeader("News", {2, 240, 5, 0}, {2, 240, 5, 0}, 0);
  std::string packet = packetHeaderBytes({2, 240, 5, 0}, {2, 240, 1, 0}, when, "PW") +
                       packedMessageBytes(h, "\x01MSGID: 2:240/5 1", "Hello\r", "TEST.ECHO", {2, 240, 1, 0}) +
                       packedMessageBytes(h, "", "Second\r", "", {2, 240, 1, 0}) + std::string(2, '\0');
  std::vector<std::string> variants;
  // Covers each length from the empty string up to one byte short of the whole packet.
  for (size_t n = 0; n < packet.size(); n++) variants.push_back(packet.substr(0, n));
  for (size_t i = 0; i < packet.size(); i++)
    for (char value : {'\0', '\xFF'}) {
      std::string changed = packet;
      // Where the byte already had this value the packet is unchanged and should read whole, so
      // success is allowed below.
      changed[i] = value;
      variants.push_back(changed);
    }
  for (const std::string& bytes : variants) {
    PacketSummary summary;
    std::vector<PackedMessage> messages;
    Status status = parsePacket(bytes, "p.pkt", &summary, &messages);
    if (!status.ok()) {
      EXPECT_EQ(status.code, StatusCode::corrupt) << status.reason;
      EXPECT_FALSE(status.reason.empty());
    }
    // Two messages were packed; a changed byte may lose or spoil one but must not conjure up a
    // third.
    EXPECT_LE(messages.size(), 2u);
  }
}

}  // namespace
