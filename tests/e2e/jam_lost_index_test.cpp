// A JAM base whose index is lost, posted into through the built binary: an
// append there would number the new message 1 and a rebuilt index would
// then keep only one of the two messages under that number. An index cut
// short would let the next post take the number of a message it lost. The
// post is refused as damage (exit code 6) before any byte changes, with the way
// back; after the repair the post goes through and every message is there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/post_support.h"

namespace {

RunResult postText(const ScratchDir& dir, const std::string& subject) {
  writeFile(dir / "news.txt", "Subj: " + subject + "\n\nBody of " + subject + "\n");
  return runProgram(quilloxBinary(), {"-Tnews.txt", "-A2:240/5", "-M!" + (dir / "echo")}, dir.path);
}

TEST(JamLostIndexTest, PostIsRefusedUntilTheIndexIsRepaired) {
  enum Loss { removed, emptied, oneRecordShort, twoRecordsShort };
  for (Loss loss : {removed, emptied, oneRecordShort, twoRecordsShort}) {
    SCOPED_TRACE(int(loss));
    ScratchDir dir;
    ASSERT_EQ(runProgram(quilloxAreaBinary(), {"create", "!" + (dir / "echo")}).exitCode, 0);
    for (const char* subject : {"first", "second", "third"}) ASSERT_EQ(postText(dir, subject).exitCode, 0);
    std::string jdx = readFile(dir / "echo.jdx");
    if (loss == removed)
      ASSERT_EQ(std::remove((dir / "echo.jdx").c_str()), 0);
    else
      writeFile(dir / "echo.jdx", loss == emptied ? "" : jdx.substr(0, jdx.size() - (loss == oneRecordShort ? 8 : 16)));
    std::string jhr = readFile(dir / "echo.jhr"), jdt = readFile(dir / "echo.jdt"), cut = readFile(dir / "echo.jdx");

    RunResult r = postText(dir, "fourth");
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_NE(r.err.find("lost"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quillox-area repair"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "echo.jhr"), jhr);
    EXPECT_EQ(readFile(dir / "echo.jdt"), jdt);
    EXPECT_EQ(fileExists(dir / "echo.jdx"), loss != removed);
    EXPECT_EQ(readFile(dir / "echo.jdx"), cut);

    RunResult repaired = runProgram(quilloxAreaBinary(), {"repair", "!" + (dir / "echo")});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
    RunResult posted = postText(dir, "fourth");
    ASSERT_EQ(posted.exitCode, 0) << posted.out << posted.err;
    std::vector<StoredMessage> messages = post::readArea(dir / "echo", kAreaTypeJam);
    ASSERT_EQ(messages.size(), 4u);
    const char* subjects[] = {"first", "second", "third", "fourth"};
    for (size_t i = 0; i < 4; i++) EXPECT_STREQ(messages[i].header.subject, subjects[i]);
  }
}

}  // namespace
