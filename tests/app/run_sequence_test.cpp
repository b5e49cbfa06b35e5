// The end of a run around the area: a lock held by another program, a write
// the disk refuses, and -K. Each run happens in a child process (runPosting
// ends the process), with standard output sent to a file for the parent.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

namespace {

struct RunSequenceTest : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "echo";
  std::string text = dir / "news.txt";
  std::string output = dir / "stdout.txt";

  void SetUp() override {
    Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(closeArea(area).ok());
    writeFile(text, "Subj: Test\n\nHello\n");
    writeFile(dir / "quillox.cfg", "Address: 2:240/5\nOrigin: Test system\nSequencer: " + dir / "msgid-serial" + "\n");
    writeFile(dir / "msgid-serial", "");
  }

  // runPosting with these options, in the child; never returns.
  void run(std::vector<std::string> args) {
    std::freopen(output.c_str(), "w", stdout);
    args.insert(args.begin(), "quillox");
    args.push_back("-C" + dir / "quillox.cfg");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    runPosting(int(argv.size()), argv.data());
  }

  size_t messageCount() {
    Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
    if (!area) return 0;
    std::vector<uint32_t> numbers;
    EXPECT_TRUE(listMessages(area, &numbers).ok());
    EXPECT_TRUE(closeArea(area).ok());
    return numbers.size();
  }

  static bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
};

TEST_F(RunSequenceTest, KillTextDeletesTheFileAfterSuccess) {
  EXPECT_EXIT(run({"-T" + text, "-M$" + base, "-K"}), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(endsWith(readFile(output), "\nDone!\n"));
  EXPECT_FALSE(fileExists(text));
  EXPECT_EQ(messageCount(), 1u);
}

TEST_F(RunSequenceTest, LockedAreaEndsWithCodeSixAndWritesNothing) {
  // Another program holds the Squish lock for the whole run.
  File holder;
  ASSERT_TRUE(openFile(base + ".sqd", kOpenWrite, &holder).ok());
  ASSERT_TRUE(lockFirstByte(holder, 0).ok());
  writeFile(dir / "quillox.cfg", "Address: 2:240/5\nOrigin: Test system\nLockWait: 1\n");
  EXPECT_EXIT(run({"-T" + text, "-M$" + base, "-K"}), ::testing::ExitedWithCode(6),
              "^quillox: " + base + R"(\.sqd: locked by another program for 1 s)");
  EXPECT_TRUE(closeFile(&holder).ok());
  EXPECT_TRUE(endsWith(readFile(output), "\nError; Message base is locked by another program!\n\n"));
  EXPECT_TRUE(fileExists(text));
  EXPECT_EQ(messageCount(), 0u);
}

TEST_F(RunSequenceTest, RefusedWriteEndsWithCodeFiveAndKeepsTheText) {
  // Changes 1 and 2 are the sequencer's write and sync; the area's follow.
  for (long failAt : {3L, 4L, 5L}) {
    faultPlan = FaultPlan{};
    faultPlan.failAt = failAt;
    // The reason names the file the disk refused.
    EXPECT_EXIT(run({"-T" + text, "-M$" + base, "-K"}), ::testing::ExitedWithCode(5),
                "^quillox: " + base + R"(\.sq[di]: Input/output error)")
        << failAt;
    faultPlan = FaultPlan{};
    std::string out = readFile(output);
    EXPECT_TRUE(endsWith(out, "\nError; Message base write failed!\n\n")) << out;
    EXPECT_EQ(out.find("Done!"), std::string::npos);
    EXPECT_TRUE(fileExists(text));
    EXPECT_EQ(messageCount(), 0u);
  }
}

// A read that fails part way through the text or configuration file is no
// end of file: the run ends with code 3 before the area is touched, and -K
// keeps the text.
TEST_F(RunSequenceTest, ReadErrorInAnInputFileEndsWithCodeThreeAndWritesNothing) {
  std::string body;
  for (int i = 0; i < 20; i++) body += "Line " + std::to_string(i) + "\n";
  writeFile(text, "Subj: Test\n\n" + body);
  for (long failAt : {1L, 2L, 3L, 10L, 20L}) {
    faultPlan = FaultPlan{.failAt = failAt, .calls = kFaultRead};
    EXPECT_EXIT(run({"-T" + text, "-M$" + base, "-K"}), ::testing::ExitedWithCode(3),
                "^quillox: " + dir.path + R"(/(news\.txt|quillox\.cfg): Input/output error)")
        << failAt;
    faultPlan = FaultPlan{};
    std::string out = readFile(output);
    EXPECT_TRUE(endsWith(out, "\nError; Text file not found!\n\n") ||
                endsWith(out, "\nError; Configuration file not found!\n\n"))
        << out;
    EXPECT_TRUE(fileExists(text));
    EXPECT_EQ(messageCount(), 0u);
  }
}

// -K that cannot delete the text after a successful post: the post stands,
// a warning with the reason goes to standard error and the exit code is 7,
// so that a script knows the next run would post the text again.
TEST_F(RunSequenceTest, KillTextThatFailsWarnsAndEndsWithCodeSeven) {
  faultPlan = FaultPlan{.failAt = 1, .calls = kFaultName, .error = EACCES};
  EXPECT_EXIT(run({"-T" + text, "-M$" + base, "-K"}), ::testing::ExitedWithCode(7),
              "^quillox: " + text + ".*: Permission denied; the text file was not deleted \\(-K\\)\n$");
  faultPlan = FaultPlan{};
  EXPECT_TRUE(endsWith(readFile(output), "\nDone!\n"));
  EXPECT_TRUE(fileExists(text));
  EXPECT_EQ(messageCount(), 1u);
}

}  // namespace

namespace {

// A packet the disk refuses at any step (writing, syncing, naming it, syncing
// the directory) is no post: code 5, the text kept, the inbound as before.
TEST_F(RunSequenceTest, RefusedPacketEndsWithCodeFiveAndLeavesNoFile) {
  std::string inbound = dir / "inbound";
  makeDirs(inbound);
  writeFile(text, "Subj: Test\nTag: TEST.ECHO\n\nHello\n");
  // Changes 1 and 2 are the sequencer's write and sync; the packet's follow.
  for (long failAt : {3L, 4L, 5L, 6L}) {
    faultPlan = FaultPlan{};
    faultPlan.failAt = failAt;
    EXPECT_EXIT(run({"-T" + text, "-M@" + inbound, "-K"}), ::testing::ExitedWithCode(5),
                "^quillox: " + inbound + ".*: Input/output error")
        << failAt;
    faultPlan = FaultPlan{};
    std::string out = readFile(output);
    EXPECT_TRUE(endsWith(out, "\nError; Message base write failed!\n\n")) << out;
    EXPECT_TRUE(fileExists(text));
    std::vector<std::string> names;
    ASSERT_TRUE(listDirectory(inbound, &names).ok());
    EXPECT_EQ(names, std::vector<std::string>{}) << failAt;
  }
  EXPECT_EXIT(run({"-T" + text, "-M@" + inbound, "-K"}), ::testing::ExitedWithCode(0), "");
  std::vector<std::string> names;
  ASSERT_TRUE(listDirectory(inbound, &names).ok());
  EXPECT_EQ(names.size(), 1u);
  EXPECT_FALSE(fileExists(text));
}

// The final sync of the Squish header fails after the header is in place.
// When the old header can be stored again, the post is durably not there:
// code 5. When that fails too, readers already see the post and nothing can
// take it back for sure: the run reports it stored with a warning (code 7),
// so that no script posts it a second time.
TEST_F(RunSequenceTest, FinalSyncFailureIsTakenBackOrReportedStored) {
  // Syncs: 1 the sequencer's, 2 and 3 the staged frames and index, 4 the header.
  faultPlan = FaultPlan{.failAt = 4, .calls = kFaultSync};
  EXPECT_EXIT(run({"-T" + text, "-M$" + base}), ::testing::ExitedWithCode(5),
              "^quillox: " + base + R"(\.sqd: Input/output error)");
  faultPlan = FaultPlan{};
  EXPECT_TRUE(endsWith(readFile(output), "\nError; Message base write failed!\n\n"));
  EXPECT_EQ(messageCount(), 0u);

  faultPlan = FaultPlan{.failAt = 4, .calls = kFaultSync, .persist = true};
  EXPECT_EXIT(run({"-T" + text, "-M$" + base}), ::testing::ExitedWithCode(7),
              "^quillox: " + base + R"(\.sqd: Input/output error: the post is in the base but may not survive)");
  faultPlan = FaultPlan{};
  EXPECT_TRUE(endsWith(readFile(output), "\nDone!\n"));
  EXPECT_EQ(messageCount(), 1u);
  ReadBack area = readBack(base, kAreaTypeSquish);
  EXPECT_EQ(area.problems, std::vector<std::string>{});
}

}  // namespace

namespace {

// *.MSG: the one directory sync after every part has its name fails. The
// parts are there for every reader: stored is stored, exit 7 with the
// reason, and -K deletes the text, so no retry posts it twice.
TEST_F(RunSequenceTest, MsgDirectorySyncFailureAfterTheRenamesIsAStoredPost) {
  std::string area = dir / "net";
  makeDirs(area);
  std::string body;
  for (int i = 0; i < 200; i++) body += "Line " + std::to_string(i) + " of a text long enough for three parts\n";
  writeFile(text, "Subj: Test\n\n" + body);
  // Syncs: the sequencer's file, the staged parts (one file system sync), the directory.
  faultPlan = FaultPlan{.failAt = 3, .calls = kFaultSync};
  EXPECT_EXIT(run({"-T" + text, "-M" + area, "-N2:240/1", "-S4", "-K"}), ::testing::ExitedWithCode(7),
              "quillox: .*Input/output error: the messages are stored, but their names could not be made durable");
  faultPlan = FaultPlan{};
  EXPECT_TRUE(endsWith(readFile(output), "\nDone!\n"));
  EXPECT_FALSE(fileExists(text));
  ReadBack stored = readBack(area, kAreaTypeMsgDir);
  EXPECT_EQ(stored.messages.size(), 3u);
}

}  // namespace
