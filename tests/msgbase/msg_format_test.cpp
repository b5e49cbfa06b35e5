// Byte-level checks of what the *.MSG writer stores. The expected files are
// assembled here field by field from the published layout (190-byte header,
// FTS-0001 date string, Opus date stamps, INTL/FMPT/TOPT lines), never by
// the code under test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msgbase/msgbase.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

namespace {

std::string padded(const std::string& text, size_t size) {
  std::string out = text;
  out.resize(size, '\0');
  return out;
}

std::string le16(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }

struct Addr {
  uint16_t zone, net, node, point;
};

void putAddr(uint8_t* field, Addr a) {
  writeU16(field, a.zone);
  writeU16(field + 2, a.net);
  writeU16(field + 4, a.node);
  writeU16(field + 6, a.point);
}

MessageHeader makeHeader(const char* from, const char* to, const char* subject, Addr orig, Addr dest,
                         uint32_t attributes, uint16_t date, uint16_t time) {
  MessageHeader h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.fromName, from);
  std::strcpy(h.toName, to);
  std::strcpy(h.subject, subject);
  putAddr(h.origin, orig);
  putAddr(h.destination, dest);
  writeU32(h.attributes, attributes);
  writeU16(h.dateWritten, date);
  writeU16(h.dateWritten + 2, time);
  writeU16(h.dateArrived, date);
  writeU16(h.dateArrived + 2, uint16_t(time + 1));
  return h;
}

// Posts one message the way quillox does: two writeMessage calls whose
// lengths count the NUL.
bool post(const std::string& dir, int typeCode, const MessageHeader& h, const std::string& control,
          const std::string& text) {
  Area* area = openAreaOrNull(dir.c_str(), kAreaOpenExisting, typeCode);
  if (!area || !lockArea(area).ok()) return false;
  Message* m = createMessage(area, 0, 0);
  uint32_t textLength = uint32_t(text.size() + 1);
  bool ok = writeMessage(m, 0, &h, nullptr, 0, textLength, uint32_t(control.size() + 1), control.c_str()).ok() &&
            writeMessage(m, 1, nullptr, text.c_str(), textLength, textLength, 0, nullptr).ok();
  ok = closeMessage(m).ok() && ok;
  return closeArea(area).ok() && ok;
}

// The stored header for these fields: names, date string, then the u16s in
// table order, the two Opus date stamps, replyTo, attribute word, nextReply.
std::string expectedHeader(const std::string& from, const std::string& to, const std::string& subject,
                           const std::string& dateText, Addr orig, Addr dest, const std::string& stamps,
                           unsigned attributeWord) {
  std::string h = padded(from, 36) + padded(to, 36) + padded(subject, 72) + padded(dateText, 20);
  h += le16(0);  // timesRead
  h += le16(dest.node) + le16(orig.node);
  h += le16(0);  // cost
  h += le16(orig.net) + le16(dest.net);
  h += stamps;
  h += le16(0);  // replyTo
  h += le16(attributeWord);
  h += le16(0);  // nextReply
  return h;
}

// 3 Mar 1993 14:05:07 as a DOS stamp is date 0x1A63, time 0x70A3; seconds
// are stored halved, so the string shows :06.
TEST(MsgFormat, HeaderDateStringAndAttributeWord) {
  ScratchDir scratch;
  MessageHeader h =
      makeHeader("Sysop Name", "All", "Weekly news", {2, 240, 5, 0}, {2, 240, 0, 0}, 0x00030181, 0x1A63, 0x70A3);
  ASSERT_TRUE(post(scratch.path, kAreaTypeMsgDir + kAreaTypeEchomail, h, "", "Body line\r"));
  std::string stamps = std::string("\x63\x1A\xA3\x70", 4) + std::string("\x63\x1A\xA4\x70", 4);
  std::string expected = expectedHeader("Sysop Name", "All", "Weekly news", "03 Mar 93  14:05:06", {2, 240, 5, 0},
                                        {2, 240, 0, 0}, stamps, 0x0181);
  expected += std::string("Body line\r") + '\0';
  EXPECT_EQ(readFile(scratch / "2.msg"), expected);
}

// Day and hour zero-filled, year 2000 as "00", two blanks before the time.
TEST(MsgFormat, DateStrings) {
  struct Case {
    uint16_t date, time;
    const char* text;
  } cases[] = {
      {uint16_t(1 | (1 << 5) | (20 << 9)), uint16_t(0), "01 Jan 00  00:00:00"},
      {uint16_t(31 | (12 << 5) | (19 << 9)), uint16_t(29 | (59 << 5) | (23 << 11)), "31 Dec 99  23:59:58"},
      {uint16_t(16 | (12 << 5) | (46 << 9)), uint16_t(10 | (7 << 5) | (9 << 11)), "16 Dec 26  09:07:20"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    MessageHeader h = makeHeader("A", "B", "C", {1, 1, 1, 0}, {1, 1, 2, 0}, 0x100, c.date, c.time);
    ASSERT_TRUE(post(scratch.path, kAreaTypeMsgDir + kAreaTypeEchomail, h, "", "x\r"));
    std::string stored = readFile(scratch / "2.msg");
    ASSERT_GE(stored.size(), 190u);
    EXPECT_EQ(stored.substr(144, 20), padded(c.text, 20)) << c.text;
  }
}

// Netmail text starts with INTL (destination first), FMPT and TOPT only for
// points that are not 0, then one line per control piece, the text, a NUL.
TEST(MsgFormat, NetmailAddressLines) {
  struct Case {
    Addr orig, dest;
    const char* lines;
  } cases[] = {
      {{1, 123, 4, 5},
       {2, 345, 6, 7},
       "\x01INTL 2:345/6 1:123/4\r\x01"
       "FMPT 5\r\x01TOPT 7\r"},
      {{2, 240, 5, 0}, {2, 240, 1, 0}, "\x01INTL 2:240/1 2:240/5\r"},
      {{2, 240, 5, 3},
       {2, 240, 1, 0},
       "\x01INTL 2:240/1 2:240/5\r\x01"
       "FMPT 3\r"},
      {{2, 240, 5, 0}, {3, 633, 2, 65535}, "\x01INTL 3:633/2 2:240/5\r\x01TOPT 65535\r"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    MessageHeader h = makeHeader("Al", "Bo", "Hi", c.orig, c.dest, 0x0101, 0x1A63, 0x70A3);
    ASSERT_TRUE(post(scratch.path, kAreaTypeMsgDir, h,
                     "\x01MSGID: 1:123/4.5 0000007b\x01"
                     "CHRS: LATIN-1 2",
                     "Hello\rWorld\r"));
    std::string stored = readFile(scratch / "2.msg");
    ASSERT_GE(stored.size(), 190u);
    EXPECT_EQ(stored.substr(166, 10),
              le16(c.dest.node) + le16(c.orig.node) + le16(0) + le16(c.orig.net) + le16(c.dest.net));
    std::string text = std::string(c.lines) +
                       "\x01MSGID: 1:123/4.5 0000007b\r\x01"
                       "CHRS: LATIN-1 2\r" +
                       "Hello\rWorld\r" + '\0';
    EXPECT_EQ(stored.substr(190), text) << c.lines;
  }
}

// A netmail read back carries its address lines in the control block; posted
// again, the header decides them and they are not doubled. Echomail keeps
// whatever the block holds.
TEST(MsgFormat, AddressLinesInTheControlBlockAreNotDoubled) {
  std::string control =
      "\x01INTL 9:9/9 9:9/8\x01"
      "FMPT 4\x01TOPT 2\x01MSGID: 1:123/4.5 0000007b";
  struct Case {
    int type;
    const char* text;
  } cases[] = {
      {kAreaTypeMsgDir,
       "\x01INTL 2:345/6 1:123/4\r\x01"
       "FMPT 5\r\x01MSGID: 1:123/4.5 0000007b\rBody\r"},
      {kAreaTypeMsgDir + kAreaTypeEchomail,
       "\x01INTL 9:9/9 9:9/8\r\x01"
       "FMPT 4\r\x01TOPT 2\r\x01MSGID: 1:123/4.5 0000007b\rBody\r"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    MessageHeader h = makeHeader("Al", "Bo", "Hi", {1, 123, 4, 5}, {2, 345, 6, 0}, 0x0100, 0x1A63, 0x70A3);
    ASSERT_TRUE(post(scratch.path, c.type, h, control, "Body\r"));
    std::string stored = readFile(scratch / "2.msg");
    ASSERT_GE(stored.size(), 190u);
    EXPECT_EQ(stored.substr(190), std::string(c.text) + '\0');
  }
}

// Echomail carries no INTL, FMPT or TOPT even when the record has points.
TEST(MsgFormat, EchomailHasNoAddressLines) {
  ScratchDir scratch;
  MessageHeader h = makeHeader("Al", "All", "Echo", {2, 240, 5, 3}, {2, 240, 0, 9}, 0x0100, 0x1A63, 0x70A3);
  ASSERT_TRUE(post(scratch.path, kAreaTypeMsgDir + kAreaTypeEchomail, h, "\x01MSGID: 2:240/5.3 12345678",
                   "Text\r--- x\r * Origin: here (2:240/5.3)\r"));
  std::string stored = readFile(scratch / "2.msg");
  ASSERT_GE(stored.size(), 190u);
  EXPECT_EQ(stored.substr(190), std::string("\x01MSGID: 2:240/5.3 12345678\rText\r--- x\r * Origin: here "
                                            "(2:240/5.3)\r") +
                                    '\0');
}

// A full 35-character name fills its field up to the one NUL it must keep.
TEST(MsgFormat, LongestNamesStayTerminated) {
  ScratchDir scratch;
  std::string name35(35, 'N'), subject71(71, 'S');
  MessageHeader h =
      makeHeader(name35.c_str(), name35.c_str(), subject71.c_str(), {1, 2, 3, 0}, {1, 2, 4, 0}, 0x100, 0x1A63, 0x70A3);
  ASSERT_TRUE(post(scratch.path, kAreaTypeMsgDir + kAreaTypeEchomail, h, "", "t\r"));
  std::string stored = readFile(scratch / "2.msg");
  ASSERT_GE(stored.size(), 190u);
  EXPECT_EQ(stored.substr(0, 144), name35 + '\0' + name35 + '\0' + subject71 + '\0');
}

}  // namespace
