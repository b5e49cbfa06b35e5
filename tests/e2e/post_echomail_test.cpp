// Echomail in three parts, as the binary writes it: what the parts share
// (trailer, dates, SPLIT date and number) and what sets them apart (prefix,
// part counter, MSGID serial).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/e2e/post_support.h"

namespace {

TEST(PostEchomailTest, ThreePartsShareTrailerDatesAndSplitLine) {
  ScratchDir dir;
  post::makeSquishArea(dir / "ECHO");
  std::vector<std::string> body = post::numberedLines(60, 60);  // 3660 characters
  // A sequencer of its own: the shared one of the test run may be ahead of the clock.
  writeFile(dir / "q.cfg", "Sequencer: " + dir / "msgid-serial" + "\n");
  writeFile(dir / "text.txt", "Subj: Three parts\nOrigin: Test system\n\n" + post::joinLines(body, "\n"));

  uint32_t before = uint32_t(millisecondsSinceEpoch() / 25);
  RunResult r = runProgram(
      quilloxBinary(), {"-Cq.cfg", "-Ttext.txt", "-A2:240/5.7", "-S2", "-M$" + (dir / "ECHO"), "-RLATIN-1"}, dir.path);
  uint32_t after = uint32_t(millisecondsSinceEpoch() / 25);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(post::progressLine("$" + (dir / "ECHO"), 3) + "\nDone!\n"), std::string::npos) << r.out;

  std::vector<StoredMessage> messages = post::readArea(dir / "ECHO", kAreaTypeSquish);
  ASSERT_EQ(messages.size(), 3u);
  const std::string trailer = "\r--- Quillox/2 1.0/32\r * Origin: Test system (2:240/5.7)\rSEEN-BY: 240/5\r";
  std::set<std::string> splitShared, datesWritten, datesArrived;
  std::vector<uint32_t> serials;
  std::string joined;
  for (int i = 0; i < 3; i++) {
    const StoredMessage& m = messages[size_t(i)];
    SCOPED_TRACE(i);
    EXPECT_STREQ(m.header.subject, ("(#" + std::to_string(i + 1) + " / 3) Three parts").c_str());
    std::vector<std::string> control = post::controlLines(m);
    ASSERT_EQ(control.size(), 3u);
    ASSERT_EQ(control[0].rfind("MSGID: 2:240/5.7 ", 0), 0u);
    std::string serial = control[0].substr(17);
    ASSERT_EQ(serial.size(), 8u);
    EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos) << serial;
    serials.push_back(uint32_t(std::stoul(serial, nullptr, 16)));
    EXPECT_EQ(control[1], "CHRS: LATIN-1 2");
    ASSERT_EQ(control[2].rfind("SPLIT: ", 0), 0u);
    std::string split = control[2].substr(7);
    EXPECT_EQ(split.substr(37), " 0" + std::to_string(i + 1) + "/03 +++++++++++");
    splitShared.insert(split.substr(0, 37));
    datesWritten.insert(post::bytesOf(m.header.dateWritten, 4));
    datesArrived.insert(post::bytesOf(m.header.dateArrived, 4));
    EXPECT_EQ(post::bytesOf(m.header.dateWritten, 4), post::bytesOf(m.header.dateArrived, 4));

    ASSERT_GT(m.text.size(), trailer.size());
    EXPECT_EQ(m.text.substr(m.text.size() - trailer.size()), trailer);
    joined += m.text.substr(0, m.text.size() - trailer.size());
  }
  EXPECT_EQ(splitShared.size(), 1u);
  EXPECT_EQ(datesWritten.size(), 1u);
  EXPECT_EQ(datesArrived.size(), 1u);
  EXPECT_EQ(joined, post::joinLines(body, "\r"));

  // Serials: taken from the 25 ms clock of the run, one more per part at least.
  EXPECT_LE(serials[0] - before, after - before);
  EXPECT_GT(serials[1], serials[0]);
  EXPECT_GT(serials[2], serials[1]);
  EXPECT_LE(serials[2] - before, after - before + 2);
}

}  // namespace
