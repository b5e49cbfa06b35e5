// Interoperability of a whole post: the binary writes three echomail parts
// into a *.MSG area, the tosser crashmail scans the area and packs them.
// Every part must arrive with its control lines, its share of the text and
// the echomail trailer, as another FidoNet system would see it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/post_support.h"
#include "tests/support/crashmail_peer.h"
#include "tests/support/peers.h"

namespace {

const PacketMessage* findBySubject(const std::vector<PacketMessage>& messages, const std::string& subject) {
  for (const PacketMessage& m : messages)
    if (m.subject == subject) return &m;
  return nullptr;
}

TEST(CrashmailPostTest, ThreePartEchomailPostArrivesWhole) {
  REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram);
  ScratchDir dir;
  makeDirs(dir / "echo");
  std::vector<std::string> body = post::numberedLines(60, 60);
  writeFile(dir / "post.txt", "Subj: Crashmail test\nTo: All\nOrigin: Test system\n\n" + post::joinLines(body, "\n"));
  RunResult r =
      runProgram(quilloxBinary(), {"-Tpost.txt", "-A2:240/5", "-S2", "-M" + (dir / "echo"), "-RCP437"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  CrashmailRun run = runCrashmailExport(dir / "echo", false, "2:240/5", {"", "QUILLOX.ECHO", ""});
  ASSERT_TRUE(run.ran) << run.error << "\n" << run.output;
  ASSERT_EQ(run.messages.size(), 3u) << run.output;

  const std::string tearAndOrigin = "\r--- Quillox/2 1.0/32\r * Origin: Test system (2:240/5)\r";
  std::string joined, splitShared;
  for (int i = 1; i <= 3; i++) {
    SCOPED_TRACE(i);
    const PacketMessage* m = findBySubject(run.messages, "(#" + std::to_string(i) + " / 3) Crashmail test");
    ASSERT_NE(m, nullptr) << run.output;
    EXPECT_EQ(m->area, "QUILLOX.ECHO");
    EXPECT_EQ(m->fromName, "Quillox 1.0/32");
    EXPECT_EQ(m->toName, "All");
    EXPECT_EQ(m->origNet, 240);
    EXPECT_EQ(m->origNode, 5);

    // Our control lines first and in order; the tosser adds its own later.
    ASSERT_GE(m->controlLines.size(), 3u);
    EXPECT_EQ(m->controlLines[0].rfind("MSGID: 2:240/5 ", 0), 0u) << m->controlLines[0];
    EXPECT_EQ(m->controlLines[1], "CHRS: CP437 2");
    const std::string& split = m->controlLines[2];
    ASSERT_EQ(split.rfind("SPLIT: ", 0), 0u) << split;
    EXPECT_EQ(split.substr(44), " 0" + std::to_string(i) + "/03 +++++++++++");
    if (i == 1) splitShared = split.substr(0, 44);
    EXPECT_EQ(split.substr(0, 44), splitShared);

    // Text, then our tear and origin lines. The tosser took our SEEN-BY line
    // as one and merged its uplink into it: one line, no second SEEN-BY.
    size_t tear = m->body.find(tearAndOrigin);
    ASSERT_NE(tear, std::string::npos) << m->body;
    joined += m->body.substr(0, tear);
    std::string rest = m->body.substr(tear + tearAndOrigin.size());
    EXPECT_EQ(rest, "SEEN-BY: 240/1 5\r");
    EXPECT_EQ(controlValue(*m, "PATH: "), "240/5");
  }
  EXPECT_EQ(joined, post::joinLines(body, "\r"));
}

// crashmail SCANLIST reads a toss log and scans only the areas it names: a
// post whose tag Quillox appended is exported, one under another tag is not.
TEST(CrashmailPostTest, TagInTheTossLogMakesCrashmailScanThePost) {
  REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram);
  for (const std::string tag : {"QUILLOX.ECHO", "OTHER.ECHO"}) {
    SCOPED_TRACE(tag);
    ScratchDir dir;
    makeDirs(dir / "echo");
    writeFile(dir / "quillox.cfg", "Address: 2:240/5\nTag: " + tag + "\nTossLog: " + (dir / "echotoss.log") + "\n");
    writeFile(dir / "post.txt", "Subj: Told\n\nScan me now\n");
    RunResult r = runProgram(quilloxBinary(), {"-Tpost.txt", "-Cquillox.cfg", "-Mecho"}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(dir / "echotoss.log"), tag + "\n");

    CrashmailOptions options;
    options.echoTag = "QUILLOX.ECHO";
    options.scanList = dir / "echotoss.log";
    CrashmailRun run = runCrashmailExport(dir / "echo", false, "2:240/5", options);
    ASSERT_TRUE(run.ran) << run.error << "\n" << run.output;
    if (tag == "QUILLOX.ECHO") {
      ASSERT_EQ(run.messages.size(), 1u) << run.output;
      EXPECT_EQ(run.messages[0].subject, "Told");
      EXPECT_EQ(run.messages[0].area, "QUILLOX.ECHO");
    } else {
      EXPECT_EQ(run.messages.size(), 0u) << run.output;
    }
  }
}

}  // namespace
