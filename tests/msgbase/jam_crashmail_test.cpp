// Interoperability: the tosser crashmail scans JAM bases this library wrote
// and exports them into packets, which are decoded here.
//
// crashmail's JAM code on amd64 reads bytes of 0x80 and above in stored
// numbers as negative: subfield ids 2000-2004 and any offset, length or date
// with such a byte come out wrong. So each base here holds one small message
// (header at 1024, text and subfields under 128 bytes), no CHRS or SPLIT
// (they would be FTSKLUDGE subfields, id 2000), and a date whose seconds
// 0x60102030 (26 Jan 2021 13:59:12) have no such byte. crashmail rewrites the
// fixed header when it marks a message sent, garbling fields through the
// same fault, so it runs on a copy only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/crashmail_peer.h"
#include "tests/support/peers.h"
#include "tests/support/test_support.h"

namespace {

struct Posting {
  const char* subject;
  NetAddress dest;
  uint32_t attributes;
  std::string control;
  std::string text;
};

// One message from "Sysop" at 2:240/5.3 to "Far Receiver" in a new base.
void postOne(const std::string& base, int type, const Posting& p) {
  Area* area = openAreaOrNull(base, kAreaCreate, type);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(lockArea(area).ok());
  MessageHeader h{};
  std::strcpy(h.fromName, "Sysop");
  std::strcpy(h.toName, "Far Receiver");
  std::strcpy(h.subject, p.subject);
  writeAddress(h.origin, {2, 240, 5, 3});
  writeAddress(h.destination, p.dest);
  writeU32(h.attributes, p.attributes);
  writeDateStamp(h.dateWritten, {0x523A, 0x6F66});  // 26 Jan 2021 13:59:12
  std::memcpy(h.dateArrived, h.dateWritten, 4);
  Message* m = createMessage(area, 0, 0);
  uint32_t n = uint32_t(p.text.size() + 1);
  ASSERT_TRUE(writeMessage(m, 0, &h, nullptr, 0, n, uint32_t(p.control.size() + 1), p.control.c_str()).ok());
  ASSERT_TRUE(writeMessage(m, 1, nullptr, p.text.c_str(), n, n, 0, nullptr).ok());
  ASSERT_TRUE(closeMessage(m).ok());
  ASSERT_TRUE(closeArea(area).ok());
}

class CrashmailJam : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram); }
  ScratchDir scratch;
};

TEST_F(CrashmailJam, NetmailExportsWithZonesAndPointsFromTheAddressSubfields) {
  makeDirs(scratch / "net");
  Posting p{"Across zones",
            {1, 123, 4, 7},
            kAttrLocal | kAttrPrivate,
            "\x01INTL 1:123/4 2:240/5\x01"
            "FMPT 3\x01TOPT 7\x01MSGID: 2:240/5.3 0000abcd",
            "First line\rSecond\r"};
  postOne(scratch / "net/netmail", kAreaTypeJam, p);
  CrashmailOptions options;
  options.jamBase = "netmail";
  CrashmailRun run = runCrashmailExport(scratch / "net", true, "2:240/5.3", options);
  ASSERT_TRUE(run.ran) << run.error << "\n" << run.output;
  ASSERT_EQ(run.messages.size(), 1u) << run.output;
  const PacketMessage& m = run.messages[0];
  EXPECT_EQ(m.subject, "Across zones");
  EXPECT_EQ(m.fromName, "Sysop");
  EXPECT_EQ(m.toName, "Far Receiver");
  EXPECT_EQ(addressText(m.orig), "2:240/5.3");
  EXPECT_EQ(addressText(m.dest), "1:123/4.7");
  EXPECT_EQ(m.dateTime, "26 Jan 21  13:59:12");
  EXPECT_EQ(m.attribute & 0x0001, 0x0001) << "Private travels in the packet";
  EXPECT_EQ(controlValue(m, "MSGID: "), "2:240/5.3 0000abcd");
  EXPECT_EQ(m.body, p.text);
  // The base we judge is untouched: crashmail worked on a copy.
  EXPECT_EQ(readBack(scratch / "net/netmail", kAreaTypeJam).problems, std::vector<std::string>{});
}

TEST_F(CrashmailJam, EchomailExportsWithItsAreaTag) {
  makeDirs(scratch / "echo");
  Posting p{"Echo one",
            {2, 240, 5, 3},
            kAttrLocal,
            "\x01MSGID: 2:240/5.3 00001000",
            "Echo text\r--- Quillox\r * Origin: Test (2:240/5.3)\r"};
  postOne(scratch / "echo/local", kAreaTypeJam | kAreaTypeEchomail, p);
  CrashmailOptions options;
  options.echoTag = "QUILLOX.JAM";
  options.jamBase = "local";
  CrashmailRun run = runCrashmailExport(scratch / "echo", false, "2:240/5.3", options);
  ASSERT_TRUE(run.ran) << run.error << "\n" << run.output;
  ASSERT_EQ(run.messages.size(), 1u) << run.output;
  const PacketMessage& m = run.messages[0];
  EXPECT_EQ(m.area, "QUILLOX.JAM");
  EXPECT_EQ(m.subject, "Echo one");
  EXPECT_EQ(m.fromName, "Sysop");
  EXPECT_EQ(m.toName, "Far Receiver");
  EXPECT_EQ(m.dateTime, "26 Jan 21  13:59:12");
  EXPECT_EQ(controlValue(m, "MSGID: "), "2:240/5.3 00001000");
  ASSERT_GE(m.body.size(), p.text.size());
  EXPECT_EQ(m.body.substr(0, p.text.size()), p.text);
}

// A base whose .jdx was lost, repaired: crashmail finds the message again.
// The one small message keeps every stored number below 0x80 (see above).
TEST_F(CrashmailJam, RepairedBaseWithARebuiltIndexExports) {
  makeDirs(scratch / "echo");
  Posting p{"Echo one", {2, 240, 5, 3}, kAttrLocal, "\x01MSGID: 2:240/5.3 00001000", "Echo text\r"};
  postOne(scratch / "echo/local", kAreaTypeJam | kAreaTypeEchomail, p);
  std::string jdx = readFile(scratch / "echo/local.jdx");
  ASSERT_TRUE(removeFile(scratch / "echo/local.jdx").ok());
  RepairOptions options;
  options.backup = false;
  RepairReport report;
  ASSERT_TRUE(repairArea(parseAreaSpec("!" + scratch / "echo/local"), options, &report).ok());
  EXPECT_EQ(readFile(scratch / "echo/local.jdx"), jdx);
  CrashmailOptions crashmail;
  crashmail.echoTag = "QUILLOX.JAM";
  crashmail.jamBase = "local";
  CrashmailRun run = runCrashmailExport(scratch / "echo", false, "2:240/5.3", crashmail);
  ASSERT_TRUE(run.ran) << run.error << "\n" << run.output;
  ASSERT_EQ(run.messages.size(), 1u) << run.output;
  EXPECT_EQ(run.messages[0].subject, "Echo one");
  EXPECT_EQ(run.messages[0].body.substr(0, p.text.size()), p.text);
}

}  // namespace
