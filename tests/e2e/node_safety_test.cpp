// What a run may do to the node it runs on, through the built binary: a text
// written by someone else shapes only its message, never the node's files.
// Every run works in its own scratch directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/post_support.h"

namespace {

// The reproduction from the field: a text head naming a log, a flag and a
// sequencer. None of them is created; each line is named on standard error.
TEST(NodeSafetyTest, TextHeadCreatesNoFileOfTheNode) {
  ScratchDir dir;
  makeDirs(dir / "msgdir");
  writeFile(dir / "h.txt",
            "Subj: hi\r\nLogFile: evil.log\r\nFlag: evil.flag\r\nSequencer: evil.seq\r\nTossLog: evil.toss\r\n"
            "\r\nbody\r\n");
  writeFile(dir / "q.cfg", "Origin: Test system\nSequencer: " + dir / "msgid-serial" + "\n");
  RunResult r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Th.txt", "-Mmsgdir", "-A2:240/5"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* name : {"evil.log", "evil.flag", "evil.seq", "evil.toss"})
    EXPECT_FALSE(fileExists(dir / name)) << name;
  EXPECT_EQ(r.err, "quillox: h.txt:2: LogFile: counts only in the configuration file; line not applied\n"
                   "quillox: h.txt:3: Flag: counts only in the configuration file; line not applied\n"
                   "quillox: h.txt:4: Sequencer: counts only in the configuration file; line not applied\n"
                   "quillox: h.txt:5: TossLog: counts only in the configuration file; line not applied\n");
  std::vector<StoredMessage> messages = post::readArea(dir / "msgdir", kAreaTypeMsgDir | kAreaTypeEchomail);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(messages[0].header.subject, "hi");
  EXPECT_EQ(messages[0].text.substr(0, 5), "body\r");
}

}  // namespace
