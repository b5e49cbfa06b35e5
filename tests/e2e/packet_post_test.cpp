// Posting into a tosser's inbound as one packet: the binary writes the
// packet, crashmail tosses it into its *.MSG areas, and every part must
// arrive there as it would from a link. Refusals happen before anything is
// written; concurrent runs each make a whole packet of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/post_support.h"
#include "tests/support/crashmail_peer.h"
#include "tests/support/peers.h"

namespace {

// The packets in dir, each read whole; no other file may be there.
std::vector<std::vector<PackedMessage>> packetsIn(const std::string& dir, PacketSummary* summary = nullptr) {
  std::vector<std::vector<PackedMessage>> packets;
  // Failed checks here only record and the loop goes on, so a misnamed or unreadable file still
  // adds an entry and the callers' size checks count every name in dir.
  for (const std::string& name : namesIn(dir)) {
    EXPECT_EQ(name.size(), 12u) << name;
    // The first character that is no upper-case hex digit must be the dot at index 8: 0A1B2C3D.pkt
    // gives 8, while 0a1b2c3d.pkt gives 1 and fails.
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), 8u) << name;
    EXPECT_EQ(name.substr(8), ".pkt");
    PacketSummary read;
    std::vector<PackedMessage> messages;
    Status status = readPacketFile(dir + "/" + name, &read, &messages);
    EXPECT_TRUE(status.ok()) << status.reason;
    // Each packet overwrites the last one's summary, so with several packets the caller sees only
    // the final one in the order of namesIn.
    if (summary) *summary = read;
    packets.push_back(messages);
  }
  return packets;
}

TEST(PacketPost, CrashmailTossesEveryPartIntoTheTaggedArea) {
  REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram);
  ScratchDir dir;
  makeDirs(dir / "inbound");
  std::vector<std::string> body = post::numberedLines(60, 60);
  writeFile(dir / "q.cfg", "PacketPassword: SECRET\n");  // a secret of the node, never of a text
  writeFile(dir / "post.txt",
            "Subj: Packet test\nTag: QUILLOX.ECHO\nOrigin: Test system\n\n" + post::joinLines(body, "\n"));
  RunResult r =
      runProgram(quilloxBinary(), {"-Cq.cfg", "-Tpost.txt", "-A2:240/5", "-S2", "-M@inbound", "-RCP437"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(post::progressLine("@inbound", 3) + "\nDone!\n"), std::string::npos) << r.out;
  PacketSummary summary;
  ASSERT_EQ(packetsIn(dir / "inbound", &summary).size(), 1u);
  EXPECT_EQ(summary.password, "SECRET");
  EXPECT_EQ(summary.to.node, 5);  // no PacketTo: our own tosser

  // Taking the first name is sound because the check above proved there is exactly one packet. The
  // password is the one set in q.cfg, and both addresses are 2:240/5 since the packet goes from
  // this system to itself.
  CrashmailToss toss = runCrashmailToss({dir / "inbound/" + namesIn(dir / "inbound")[0]}, dir / "tosser", "2:240/5",
                                        "2:240/5", "SECRET", "QUILLOX.ECHO");
  ASSERT_TRUE(toss.ran) << toss.error << "\n" << toss.output;
  EXPECT_EQ(toss.leftInInbound, std::vector<std::string>{}) << toss.output;
  EXPECT_EQ(post::readArea(dir / "tosser/bad", kAreaTypeMsgDir | kAreaTypeEchomail).size(), 0u);
  std::vector<StoredMessage> tossed = post::readArea(dir / "tosser/echo", kAreaTypeMsgDir | kAreaTypeEchomail);
  ASSERT_EQ(tossed.size(), 3u) << toss.output;

  // Must match as one unbroken run, so a line slipped in between tear line, origin and SEEN-BY
  // fails the search below.
  const std::string trailer = "\r--- Quillox/2 1.0/32\r * Origin: Test system (2:240/5)\rSEEN-BY: 240/5\r";
  std::string joined, splitShared;
  for (int i = 1; i <= 3; i++) {
    SCOPED_TRACE(i);
    const StoredMessage& m = tossed[size_t(i - 1)];
    EXPECT_EQ(std::string(m.header.subject), "(#" + std::to_string(i) + " / 3) Packet test");
    EXPECT_STREQ(m.header.fromName, "Quillox 1.0/32");
    std::vector<std::string> lines = post::controlLines(m);
    ASSERT_GE(lines.size(), 3u);
    // rfind with position 0 can match only at the start, which makes it a prefix test; the serial
    // behind the address differs from run to run and is left open.
    EXPECT_EQ(lines[0].rfind("MSGID: 2:240/5 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "CHRS: CP437 2");
    ASSERT_EQ(lines[2].rfind("SPLIT: ", 0), 0u) << lines[2];
    // The first 44 characters are the same in all parts and the rest numbers them: part 2 ends in
    // " 02/03 +++++++++++".
    EXPECT_EQ(lines[2].substr(44), " 0" + std::to_string(i) + "/03 +++++++++++");
    // Part 1 supplies the value, so the comparison below tells something only from part 2 on.
    if (i == 1) splitShared = lines[2].substr(0, 44);
    EXPECT_EQ(lines[2].substr(0, 44), splitShared);
    // Text and our trailer; the tosser adds its PATH line after them.
    size_t end = m.text.find(trailer);
    ASSERT_NE(end, std::string::npos) << m.text;
    // Nothing is put between the parts, so each has to bring its own line ends; a line lost,
    // repeated or out of order shows in the final comparison.
    joined += m.text.substr(0, end);
    // The hex escape ends at 01 because P is no hex digit. Comparing the whole remainder also
    // proves that nothing but PATH follows the trailer.
    EXPECT_EQ(m.text.substr(end + trailer.size()), "\x01PATH: 240/5\r");
  }
  EXPECT_EQ(joined, post::joinLines(body, "\r"));
}

TEST(PacketPost, CrashmailTossesNetmailFromAPointWithItsAddresses) {
  REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram);
  ScratchDir dir;
  makeDirs(dir / "inbound");
  writeFile(dir / "quillox.cfg", "Address: 2:240/5.7\nPacketTo: 2:240/5\nPacketPassword: PW\n");
  writeFile(dir / "note.txt", "To: Sysop\nSubj: Point report\n\nAll is well.\n");
  RunResult r =
      runProgram(quilloxBinary(), {"-Tnote.txt", "-Cquillox.cfg", "-N2:240/5", "-M@inbound", "-Pp"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  PacketSummary summary;
  ASSERT_EQ(packetsIn(dir / "inbound", &summary).size(), 1u);
  // The packet header has to keep the point, as the tosser is told to expect 2:240/5.7 as the
  // sender.
  EXPECT_EQ(summary.from.point, 7);
  EXPECT_EQ(summary.to.point, 0);

  CrashmailToss toss = runCrashmailToss({dir / "inbound/" + namesIn(dir / "inbound")[0]}, dir / "tosser", "2:240/5",
                                        "2:240/5.7", "PW", "QUILLOX.ECHO");
  ASSERT_TRUE(toss.ran) << toss.error << "\n" << toss.output;
  std::vector<StoredMessage> tossed = post::readArea(dir / "tosser/netmail", kAreaTypeMsgDir);
  ASSERT_EQ(tossed.size(), 1u) << toss.output;
  const StoredMessage& m = tossed[0];
  EXPECT_EQ(post::bytesOf(m.header.origin, 8), post::addressBytes(2, 240, 5, 7));
  EXPECT_EQ(post::bytesOf(m.header.destination, 8), post::addressBytes(2, 240, 5, 0));
  EXPECT_STREQ(m.header.toName, "Sysop");
  // Set by -Pp; masked so that other attribute bits do not matter.
  EXPECT_EQ(readU32(m.header.attributes) & kAttrPrivate, kAttrPrivate);
  std::vector<std::string> lines = post::controlLines(m);
  ASSERT_GE(lines.size(), 3u);
  // INTL holds no points, so sender and addressee both read 2:240/5 and the 7 travels in FMPT. The
  // destination has point 0, and MSGID follows at once with no TOPT between.
  EXPECT_EQ(lines[0], "INTL 2:240/5 2:240/5");
  EXPECT_EQ(lines[1], "FMPT 7");
  EXPECT_EQ(lines[2].rfind("MSGID: 2:240/5.7 ", 0), 0u) << lines[2];
  EXPECT_EQ(m.text.substr(0, 13), "All is well.\r");
}

TEST(PacketPost, RefusedBeforeAnythingIsWritten) {
  struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
    const char* reason;
  };
  // Each case lacks one thing only: the first has a directory but no tag, the second is netmail
  // (-N), which needs no tag, so the missing directory must be what stops it.
  const RefusalCase cases[] = {
      {"echomail without Tag:",
       {"-Tpost.txt", "-A2:240/5", "-M@inbound"},
       4,
       "\nError; No echo tag set!\n\n",
       "echomail into a packet needs its echo tag"},
      {"no such directory",
       {"-Tpost.txt", "-A2:240/5", "-M@missing", "-N2:240/1"},
       6,
       "\nError; Message base open failed!\n\n",
       "No such directory"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    makeDirs(dir / "inbound");
    writeFile(dir / "post.txt", "Subj: Nothing\n\nBody\n");
    RunResult r = runProgram(quilloxBinary(), c.args, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(namesIn(dir / "inbound"), std::vector<std::string>{});
  }
}

TEST(PacketPost, EightRunsAtOnceMakeEightWholePackets) {
  ScratchDir dir;
  makeDirs(dir / "inbound");
  // Differs from the posting address 2:240/5, so node 1 in the packet header can only come from
  // this setting.
  writeFile(dir / "q.cfg", "PacketTo: 2:240/1\n");
  writeFile(dir / "post.txt", "Tag: QUILLOX.ECHO\n\n" + post::joinLines(post::numberedLines(40, 60), "\n"));
  // Sized before any thread starts and never resized, so the references the threads hold stay
  // valid.
  std::vector<RunResult> results(8);
  std::vector<std::thread> runs;
  // Capturing the loop's reference captures the vector element it names, not the loop variable, so
  // every thread fills its own slot.
  for (RunResult& result : results)
    runs.emplace_back([&] {
      result = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tpost.txt", "-A2:240/5", "-M@inbound"}, dir.path);
    });
  // Results may be read only after all joins; a thread still joinable when the vector is destroyed
  // would also terminate the program.
  for (std::thread& run : runs) run.join();
  for (const RunResult& result : results) EXPECT_EQ(result.exitCode, 0) << result.out << result.err;

  PacketSummary summary;
  std::vector<std::vector<PackedMessage>> packets = packetsIn(dir / "inbound", &summary);
  // Two runs choosing the same file name would leave fewer than eight, and a leftover work file
  // would add to the count or fail the name checks in packetsIn.
  ASSERT_EQ(packets.size(), 8u);
  EXPECT_EQ(summary.to.node, 1);
  for (const std::vector<PackedMessage>& messages : packets) {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].echoTag, "QUILLOX.ECHO");
    // Cut at the tear line, the text must equal the full body, so a packet mixed or truncated by
    // another run fails here.
    EXPECT_EQ(messages[0].stored.text.substr(0, messages[0].stored.text.find("\r--- ")),
              post::joinLines(post::numberedLines(40, 60), "\r"));
  }
}

}  // namespace
