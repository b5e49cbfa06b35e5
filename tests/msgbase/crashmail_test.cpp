// Interoperability: the tosser crashmail scans *.MSG areas this library
// wrote and exports them into packets. What it packed shows that it read our
// header fields, date string, attribute word and control lines as intended.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/support/area_reading.h"
#include "tests/support/crashmail_peer.h"
#include "tests/support/peers.h"
#include "tests/support/test_support.h"

namespace {

// One message, used twice: postAll stores it and the tests compare the exported packet with the
// same fields.
struct Posting {
  const char* from;
  const char* to;
  const char* subject;
  PacketAddress orig, dest;
  uint32_t attributes;
  // Each control line starts with \x01 and has no terminator of its own. Literals are split before
  // "CHRS" because C is a hex digit, and "\x01CHRS" would read it as part of the escape.
  std::string control;
  std::string text;
};

// Fills eight bytes as four 16-bit words in the order zone, net, node, point; the field must have
// room for all of them.
void putAddress(uint8_t* field, const PacketAddress& a) {
  writeU16(field, a.zone);
  writeU16(field + 2, a.net);
  writeU16(field + 4, a.node);
  writeU16(field + 6, a.point);
}

// Stores all postings in one run under one lock. A failed ASSERT only returns from this helper, so
// the calling test still goes on to its export.
void postAll(const std::string& dir, int type, const std::vector<Posting>& postings) {
  Area* area = openAreaOrNull(dir.c_str(), kAreaCreate, type);
  ASSERT_TRUE(area);
  ASSERT_TRUE(lockArea(area).ok());
  for (const Posting& p : postings) {
    // Fields not set below stay zero.
    MessageHeader h;
    std::memset(&h, 0, sizeof h);
    std::strcpy(h.fromName, p.from);
    std::strcpy(h.toName, p.to);
    std::strcpy(h.subject, p.subject);
    putAddress(h.origin, p.orig);
    putAddress(h.destination, p.dest);
    writeU32(h.attributes, p.attributes);
    // The date packs the day into bits 0-4, the month from bit 5 and the years since 1980 from bit
    // 9, so 46 means 2026.
    writeU16(h.dateWritten, 16 | (12 << 5) | (46 << 9));      // 16 Dec 2026
    // Seconds are stored in units of two: 4 stands for 08, and an odd second could not come back
    // unchanged.
    writeU16(h.dateWritten + 2, (15 << 11) | (20 << 5) | 4);  // 15:20:08
    std::memcpy(h.dateArrived, h.dateWritten, 4);
    Message* m = createMessage(area, 0, 0);
    // The announced length counts the terminating zero: "Short\r" has 6 characters and gives 7.
    uint32_t n = uint32_t(p.text.size() + 1);
    // The first call passes the header, the control lines and the total text length but no text;
    // the second passes the text with that same length.
    ASSERT_TRUE(writeMessage(m, 0, &h, nullptr, 0, n, uint32_t(p.control.size() + 1), p.control.c_str()).ok());
    ASSERT_TRUE(writeMessage(m, 1, nullptr, p.text.c_str(), n, n, 0, nullptr).ok());
    ASSERT_TRUE(closeMessage(m).ok());
  }
  ASSERT_TRUE(closeArea(area).ok());
}

// The result points into the given vector, so it is valid only while that vector lives unchanged.
// With equal subjects the first match wins.
const PacketMessage* findBySubject(const std::vector<PacketMessage>& messages, const std::string& subject) {
  for (const PacketMessage& m : messages)
    if (m.subject == subject) return &m;
  return nullptr;
}

class CrashmailExport : public ::testing::Test {
 protected:
  // The check sits in SetUp because googletest does not run a test's body after a skip or fatal
  // failure there.
  void SetUp() override { REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram); }
};

TEST_F(CrashmailExport, NetmailWithZonesPointsAndControlLines) {
  ScratchDir scratch;
  std::string dir = scratch / "netmail";
  // The order matters: the loop below expects the first two to be exported, so the one already
  // sent, whose attributes add 0x0008, must stay last.
  std::vector<Posting> postings = {
      {"Point Sender",
       "Far Receiver",
       "Across zones",
       {2, 240, 5, 3},
       {1, 123, 4, 7},
       0x0101,
       "\x01MSGID: 2:240/5.3 0000abcd\x01"
       "CHRS: LATIN-1 2",
       "First line\rSecond line\r"},
      {"Node Sender",
       "Near Receiver",
       "Same zone",
       {2, 240, 5, 0},
       {2, 241, 9, 0},
       0x0100,
       "\x01MSGID: 2:240/5 0000abce",
       "Short\r"},
      // Sent already: a scanner must leave it alone.
      {"Node Sender",
       "Nobody",
       "Already sent",
       {2, 240, 5, 0},
       {2, 241, 9, 0},
       0x0108,
       "\x01MSGID: 2:240/5 0000abcf",
       "Old\r"},
  };
  postAll(dir, kAreaTypeMsgDir, postings);

  CrashmailRun run = runCrashmailExport(dir, true, "2:240/5");
  ASSERT_TRUE(run.ran) << run.error << "\n" << run.output;
  ASSERT_EQ(run.messages.size(), 2u) << run.output;
  EXPECT_EQ(findBySubject(run.messages, "Already sent"), nullptr);

  for (size_t i = 0; i < 2; i++) {
    const Posting& p = postings[i];
    const PacketMessage* m = findBySubject(run.messages, p.subject);
    ASSERT_NE(m, nullptr) << p.subject << "\n" << run.output;
    EXPECT_EQ(m->fromName, p.from);
    EXPECT_EQ(m->toName, p.to);
    EXPECT_EQ(addressText(m->orig), addressText(p.orig));
    EXPECT_EQ(addressText(m->dest), addressText(p.dest));
    EXPECT_EQ(m->dateTime, "16 Dec 26  15:20:08");
    // Only this bit is compared; the rest of the attribute word may differ in the packet.
    EXPECT_EQ(m->attribute & 0x0001, p.attributes & 0x0001) << "Private travels in the packet";
    EXPECT_TRUE(m->area.empty());
    EXPECT_EQ(m->body, p.text);
  }
  const PacketMessage* first = findBySubject(run.messages, "Across zones");
  ASSERT_NE(first, nullptr);
  // INTL gives the destination first and both addresses without points; the points 3 and 7 travel
  // in FMPT and TOPT. None of these lines was in the posted control text, so they show how the
  // header addresses were read.
  EXPECT_EQ(controlValue(*first, "INTL "), "1:123/4 2:240/5");
  EXPECT_EQ(controlValue(*first, "FMPT "), "3");
  EXPECT_EQ(controlValue(*first, "TOPT "), "7");
  EXPECT_EQ(controlValue(*first, "MSGID: "), "2:240/5.3 0000abcd");
  EXPECT_EQ(controlValue(*first, "CHRS: "), "LATIN-1 2");
  const PacketMessage* second = findBySubject(run.messages, "Same zone");
  ASSERT_NE(second, nullptr);
  // Both addresses have point 0, so no point value is expected.
  EXPECT_EQ(controlValue(*second, "FMPT "), "");
  EXPECT_EQ(controlValue(*second, "TOPT "), "");
}

TEST_F(CrashmailExport, EchomailWithAreaTagAndControlLines) {
  ScratchDir scratch;
  std::string dir = scratch / "echo";
  std::string trailer = "--- Quillox\r * Origin: Test system (2:240/5)\r";
  std::vector<Posting> postings = {
      {"Sysop",
       "All",
       "Echo one",
       {2, 240, 5, 0},
       {2, 240, 5, 0},
       0x0100,
       "\x01MSGID: 2:240/5 00001000\x01"
       "CHRS: CP437 2\x01SPLIT: 16 Dec 26 15:20:08 @240/5       12345 01/02 +++++++++++",
       "Part one text\r" + trailer},
      {"Sysop",
       "All",
       "Echo two",
       {2, 240, 5, 0},
       {2, 240, 5, 0},
       0x0100,
       "\x01MSGID: 2:240/5 00001001",
       "Part two text\r\rwith a blank line\r" + trailer},
  };
  // The sum works as a bitwise OR because the two codes share no bit: 1 + 0x80 = 0x81.
  postAll(dir, kAreaTypeMsgDir + kAreaTypeEchomail, postings);
  // Numbering starts at 2 in a new echomail directory, where 1.msg is by convention kept for the
  // high-water mark.
  ASSERT_TRUE(fileExists(dir + "/2.msg") && fileExists(dir + "/3.msg"));

  CrashmailRun run = runCrashmailExport(dir, false, "2:240/5", {"", "QUILLOX.ECHO", ""});
  ASSERT_TRUE(run.ran) << run.error << "\n" << run.output;
  ASSERT_EQ(run.messages.size(), 2u) << run.output;
  for (const Posting& p : postings) {
    const PacketMessage* m = findBySubject(run.messages, p.subject);
    ASSERT_NE(m, nullptr) << p.subject << "\n" << run.output;
    EXPECT_EQ(m->area, "QUILLOX.ECHO");
    EXPECT_EQ(m->fromName, "Sysop");
    EXPECT_EQ(m->toName, "All");
    EXPECT_EQ(m->origNet, 240);
    EXPECT_EQ(m->origNode, 5);
    EXPECT_EQ(m->dateTime, "16 Dec 26  15:20:08");
    EXPECT_EQ(controlValue(*m, "INTL "), "");
    // crashmail adds SEEN-BY after our text and PATH as a control line.
    ASSERT_GE(m->body.size(), p.text.size());
    EXPECT_EQ(m->body.substr(0, p.text.size()), p.text);
    // The size check above matters here: compare throws when its start position lies beyond the
    // end of the body.
    EXPECT_EQ(m->body.compare(p.text.size(), 8, "SEEN-BY:"), 0) << m->body;
    EXPECT_EQ(controlValue(*m, "PATH: "), "240/5");
  }
  const PacketMessage* first = findBySubject(run.messages, "Echo one");
  ASSERT_NE(first, nullptr);
  // Our control lines come first and in order.
  ASSERT_GE(first->controlLines.size(), 3u);
  // Fixed positions prove the order, while the size check allows further lines, such as PATH,
  // after these three.
  EXPECT_EQ(first->controlLines[0], "MSGID: 2:240/5 00001000");
  EXPECT_EQ(first->controlLines[1], "CHRS: CP437 2");
  EXPECT_EQ(first->controlLines[2], "SPLIT: 16 Dec 26 15:20:08 @240/5       12345 01/02 +++++++++++");
}

}  // namespace
