// Options that change what the writer does across parts: the file-attached
// bit that only the first part may carry, and split size 0 with more text
// than one message holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/post_support.h"

namespace {

TEST(PostOptionsTest, FileAttachedOnlyOnTheFirstPart) {
  ScratchDir dir;
  post::makeSquishArea(dir / "FILES");
  writeFile(dir / "files.txt", "Subj: NODELIST.Z52\n\n" + post::joinLines(post::numberedLines(60, 60), "\n"));
  RunResult r =
      runProgram(quilloxBinary(), {"-Tfiles.txt", "-A2:240/5", "-S2", "-M$" + (dir / "FILES"), "-Pfp"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<StoredMessage> messages = post::readArea(dir / "FILES", kAreaTypeSquish);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(readU32(messages[0].header.attributes) & 0xFFFF, 0x0111u);
  EXPECT_EQ(readU32(messages[1].header.attributes) & 0xFFFF, 0x0101u);
  EXPECT_EQ(readU32(messages[2].header.attributes) & 0xFFFF, 0x0101u);
}

TEST(PostOptionsTest, SplitSizeZeroPostsOneMessageAndWarnsAboutTheRest) {
  ScratchDir dir;
  makeDirs(dir / "net");
  // 3000 lines of 100 characters with their CR: 255750 characters fit, 2557 lines.
  std::vector<std::string> body = post::numberedLines(3000, 99);
  writeFile(dir / "long.txt", post::joinLines(body, "\n"));
  writeFile(dir / "q.cfg", "");  // found, so standard error holds no search list
  RunResult r = runProgram(quilloxBinary(),
                           {"-Cq.cfg", "-Tlong.txt", "-A2:240/5", "-N2:240/6", "-S0", "-M" + (dir / "net")}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(post::progressLine(dir / "net", 1) + "\nDone!\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "Warning; 443 line(s) not posted: the text does not fit into one message.\n");

  std::vector<StoredMessage> messages = post::readArea(dir / "net", kAreaTypeMsgDir);
  ASSERT_EQ(messages.size(), 1u);
  body.resize(2557);
  EXPECT_EQ(messages[0].text, post::joinLines(body, "\r"));
  EXPECT_STREQ(messages[0].header.subject, "Automated Posting");
}

}  // namespace
