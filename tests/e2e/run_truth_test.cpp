// Every edge of a run tells the truth: -K deletes only the file it posted,
// a text posted in part is kept, the dry run ends with the real run's code,
// and values taken otherwise than written are told.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/e2e/post_support.h"

namespace {

struct RunTruthTest : ::testing::Test {
  ScratchDir dir;
  std::string home = dir.path;  // where the run starts, with its q.cfg
  std::string base = dir / "echo";
  std::string text = dir / "news.txt";

  void SetUp() override { makePlace(dir.path); }

  // A base, a configuration and the text's place in directory `where`.
  void makePlace(const std::string& where) {
    home = where;
    base = where + "/echo";
    text = where + "/news.txt";
    post::makeSquishArea(base);
    writeFile(where + "/q.cfg", "Address: 2:240/5\nOrigin: Test\nLockWait: 30\nSequencer: " + where + "/serial\n");
  }

  RunResult post(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-Cq.cfg", "-Tnews.txt", "-M$" + base, "-K"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runProgram(quilloxBinary(), args, home);
  }

  std::vector<StoredMessage> messages() { return post::readArea(base, kAreaTypeSquish); }

  // True once a run holds its claim on the text (-K locks it before reading).
  bool textClaimed() {
    File probe;
    if (!openFile(text, kOpenRead, &probe).ok()) return false;
    bool busy = lockWholeFile(probe, 0).code == StatusCode::busy;
    (void)closeFile(&probe);
    return busy;
  }
};

// While the run waits for the base, the text it read is replaced by a
// generator's next text under the same name (by rename, or by rm and
// create) or changed in place. The run posts what it read, leaves the text
// alone (exit 7, saying why), and the next run posts the text as it is now
// and deletes it.
TEST_F(RunTruthTest, KillTextLeavesATextReplacedOrChangedWhileTheRunWaited) {
  struct Change {
    const char* what;
    void (*apply)(const std::string& where, const std::string& text);
    const char* reason;
    const char* textAfter;
    const char* nextSubject;  // of what the next run posts
  };
  const Change changes[] = {
      {"rename over",
       [](const std::string& where, const std::string& text) {
         writeFile(where + "/next.tmp", "Subj: Second\n\nSecond text\n");
         ASSERT_EQ(std::rename((where + "/next.tmp").c_str(), text.c_str()), 0);
       },
       "another file has taken the text's name since it was read; not deleted (-K)", "Subj: Second\n\nSecond text\n",
       "Second"},
      {"rm and create",
       [](const std::string&, const std::string& text) {
         ASSERT_EQ(std::remove(text.c_str()), 0);
         writeFile(text, "Subj: Second\n\nSecond text\n");
       },
       "another file has taken the text's name since it was read; not deleted (-K)", "Subj: Second\n\nSecond text\n",
       "Second"},
      // The same file, but not the bytes that were posted.
      {"changed in place",
       [](const std::string&, const std::string& text) {
         FILE* f = std::fopen(text.c_str(), "ab");
         ASSERT_NE(f, nullptr);
         std::fputs("A line more\n", f);
         std::fclose(f);
       },
       "the text was changed since it was read; not deleted (-K)", "Subj: First\n\nFirst text\nA line more\n", "First"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    std::string where = dir / ("case" + std::to_string(&change - changes));
    makeDirs(where);
    makePlace(where);
    writeFile(text, "Subj: First\n\nFirst text\n");

    File holder;
    ASSERT_TRUE(openFile(base + ".sqd", kOpenWrite, &holder).ok());
    ASSERT_TRUE(lockFirstByte(holder, 0).ok());
    RunResult first;
    std::thread run([&] { first = post(); });
    for (int i = 0; i < 500 && !textClaimed(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // read, and waiting for the base
    change.apply(where, text);
    ASSERT_TRUE(closeFile(&holder).ok());
    run.join();

    EXPECT_EQ(first.exitCode, 7) << first.out << first.err;
    EXPECT_NE(first.err.find(change.reason), std::string::npos) << first.err;
    EXPECT_EQ(readFile(text), change.textAfter);
    std::vector<StoredMessage> stored = messages();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_STREQ(stored[0].header.subject, "First");
    std::vector<std::string> names;
    ASSERT_TRUE(listDirectory(where, &names).ok());
    for (const std::string& name : names) EXPECT_EQ(name.find(".quillox-"), std::string::npos) << name;

    RunResult second = post();
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_FALSE(fileExists(text));
    stored = messages();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_STREQ(stored[1].header.subject, change.nextSubject);
  }
}

// Posted in part: the rest of the text would be lost with the file.
TEST_F(RunTruthTest, KillTextKeepsATextPostedInPart) {
  struct {
    const char* name;
    std::string body;
    std::vector<std::string> options;
    std::string reason;
  } cases[] = {
      {"overflow of one message",
       post::joinLines(post::numberedLines(3000, 99), "\n"),
       {"-S0"},
       "line(s) did not fit into the one message (-S0); the text file is kept (-K)"},
      {"line limit",
       post::joinLines(post::numberedLines(10001, 10), "\n"),
       {},
       "news.txt: only its first 10000 lines were posted; the text file is kept (-K)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(text, "Subj: Long\n\n" + c.body);
    RunResult r = post(c.options);
    EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_TRUE(fileExists(text));
  }
  // Exactly the limit is the whole text: posted and deleted.
  writeFile(text, "Subj: Long\n\n" + post::joinLines(post::numberedLines(10000, 10), "\n") + "\n\n");
  RunResult r = post();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fileExists(text));
}

// The dry run makes the checks of the real run that write nothing, and ends
// with the code the real run would end with.
TEST_F(RunTruthTest, DryRunEndsWithTheRealRunsCode) {
  writeFile(text, "Subj: Dry\nAttr: pz\n\nHello\n");
  struct {
    const char* name;
    std::string config;
    std::vector<std::string> env;
    int exitCode;
    std::string err;
  } cases[] = {
      {"missing node sequencer",
       "Address: 2:240/5\n",
       {"QUILLOX_STATE_DIR=" + dir / "no-such-dir"},
       6,
       "the MSGID sequencer's directory does not exist"},
      {"sequencer that holds no serial",
       "Address: 2:240/5\nSequencer: " + dir / "bad-serial" + "\n",
       {},
       6,
       "holds no serial"},
      {"toss log without tag",
       "Address: 2:240/5\nSequencer: " + dir / "serial" + "\nTossLog: " + dir / "toss.log" + "\n",
       {},
       7,
       "toss.log: no Tag: for this area, so the tosser cannot be told of the post"},
  };
  writeFile(dir / "bad-serial", "not hex\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "case.cfg", c.config);
    for (bool dry : {true, false}) {
      std::vector<std::string> args = {"-Ccase.cfg", "-Tnews.txt", "-M$" + base};
      if (dry) args.push_back("-D");
      RunResult r = runProgram(quilloxBinary(), args, dir.path, RunSetup{c.env, ""});
      EXPECT_EQ(r.exitCode, c.exitCode) << (dry ? "dry " : "real ") << r.out << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(messages().size(), 1u);  // the real run of the last case posted
  EXPECT_EQ(readFile(dir / "bad-serial"), "not hex\n");

  // Unknown attribute letters are told, and the dry run shows what is set.
  RunResult r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tnews.txt", "-M$" + base, "-D", "-Pcy"}, dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("news.txt:2: unknown attribute letter(s) \"z\" ignored"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("-Pcy: unknown attribute letter(s) \"y\" ignored"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Attributes: Private Crash Local\n"), std::string::npos) << r.out;
}

TEST_F(RunTruthTest, SplitSizesTakenOtherwiseThanWrittenAreTold) {
  writeFile(text, "Hello\n");
  struct {
    const char* option;
    std::string warning;  // empty: none
  } cases[] = {
      {"-S8", ""},
      {"-S", ""},
      {"-S+8", ""},
      {"-Sx", "quillox: -Sx: not a size from 0 to 16; using 0 (one message, no split)\n"},
      {"-S2k", "quillox: -S2k: not a size from 0 to 16; using 2 KB\n"},
      {"-S17", "quillox: -S17: not a size from 0 to 16; using 12 KB\n"},
      {"-S-1", "quillox: -S-1: not a size from 0 to 16; using 12 KB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    RunResult r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tnews.txt", "-M$" + base, "-D", c.option}, dir.path);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, c.warning);
  }
}

}  // namespace
