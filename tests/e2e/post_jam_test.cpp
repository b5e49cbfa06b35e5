// Echomail into a JAM base through the built binary: the origin text comes
// from the base's origin file BASE.jor (found in any case), the text holds
// no control lines, the SEEN-BY line is stored as a subfield, and the fixed
// header counts the new message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/post_support.h"

namespace {

TEST(PostJamTest, EchomailTakesTheOriginFromTheJorFile) {
  ScratchDir dir;
  Area* area = openAreaOrNull(dir / "local", kAreaCreate, kAreaTypeJam);
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(closeArea(area).ok());
  writeFile(dir / "LOCAL.JOR", "  The JAM test BBS  \r\nnot this\r\n");
  writeFile(dir / "news.txt", "To: Sysop\nSubj: Jam news\n\nBody line\n");
  writeFile(dir / "q.cfg", "");  // found, so standard error holds no search list
  RunResult r = runProgram(quilloxBinary(),
                           {"-Cq.cfg", "-Tnews.txt", "-A2:240/5", "-M!" + (dir / "local"), "-RLATIN-1"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Reading \"" + (dir / "local.jor") + "\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");

  std::vector<StoredMessage> messages = post::readArea(dir / "local", kAreaTypeJam);
  ASSERT_EQ(messages.size(), 1u);
  const StoredMessage& m = messages[0];
  EXPECT_EQ(m.text, "Body line\r\r--- Quillox/2 1.0/32\r * Origin: The JAM test BBS (2:240/5)\rSEEN-BY: 240/5\r");
  EXPECT_EQ(post::controlValue(m, "CHRS"), "LATIN-1 2");
  EXPECT_STREQ(m.header.toName, "Sysop");
  // The .jdt holds the text up to the origin line; the SEEN-BY line is a
  // SEENBY2D subfield (ID 2001, data without "SEEN-BY: "); ActiveMsgs and
  // ModCounter count the post.
  EXPECT_EQ(readFile(dir / "local.jdt"), "Body line\r\r--- Quillox/2 1.0/32\r * Origin: The JAM test BBS (2:240/5)\r");
  std::string jhr = readFile(dir / "local.jhr");
  EXPECT_NE(jhr.find(std::string("\xD1\x07\0\0\x05\0\0\0"
                                 "240/5",
                                 13)),
            std::string::npos);
  EXPECT_EQ(jhr.find("SEEN-BY"), std::string::npos);
  ASSERT_GE(jhr.size(), 1024u);
  EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(jhr.data()) + 8), 1u);
  EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(jhr.data()) + 12), 1u);
}

TEST(PostJamTest, MissingBaseIsAnOpenFailure) {
  ScratchDir dir;
  writeFile(dir / "news.txt", "Body\n");
  RunResult r = runProgram(quilloxBinary(), {"-Tnews.txt", "-A2:240/5", "-M!" + (dir / "none")}, dir.path);
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.out.find("Error; Message base open failed!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("quillox: " + dir / "none.jhr"), std::string::npos) << r.err;
}

}  // namespace
