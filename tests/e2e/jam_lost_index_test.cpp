// A JAM base whose index is lost, posted into through the built binary: an
// append there would number the new message 1 and a rebuilt index would
// then keep only one of the two messages under that number. The post is
// refused as damage (exit code 6) before any byte changes, with the way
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

TEST(JamLostIndexTest, PostIsRefusedUntilTheIndexIsRebuilt) {
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? ".jdx removed" : ".jdx emptied");
    ScratchDir dir;
    ASSERT_EQ(runProgram(quilloxAreaBinary(), {"create", "!" + (dir / "echo")}).exitCode, 0);
    ASSERT_EQ(postText(dir, "first").exitCode, 0);
    ASSERT_EQ(postText(dir, "second").exitCode, 0);
    if (removed)
      ASSERT_EQ(std::remove((dir / "echo.jdx").c_str()), 0);
    else
      writeFile(dir / "echo.jdx", "");
    std::string jhr = readFile(dir / "echo.jhr"), jdt = readFile(dir / "echo.jdt");

    RunResult r = postText(dir, "third");
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_NE(r.err.find("lost"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quillox-area repair"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "echo.jhr"), jhr);
    EXPECT_EQ(readFile(dir / "echo.jdt"), jdt);
    EXPECT_EQ(fileExists(dir / "echo.jdx"), !removed);
    EXPECT_EQ(readFile(dir / "echo.jdx"), "");

    RunResult repaired = runProgram(quilloxAreaBinary(), {"repair", "!" + (dir / "echo")});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
    ASSERT_EQ(postText(dir, "third").exitCode, 0);
    std::vector<StoredMessage> messages = post::readArea(dir / "echo", kAreaTypeJam);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_STREQ(messages[0].header.subject, "first");
    EXPECT_STREQ(messages[2].header.subject, "third");
  }
}

}  // namespace
