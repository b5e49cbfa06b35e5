// Failure model: while a post of two messages is staged and committed, the
// N-th change to a file fails, for N = 1, 2, 3, ... until the post gets
// through. Either the change reports EIO and changes nothing (then the base
// must be byte for byte as before), or the process dies at once after
// writing half of it (run in a forked child; then the base must read as
// before, with the whole post, or with the first part of it when the index
// write was cut in half, and the next post must complete a post any part of
// which is visible and never take one back).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

using squish_fixture::header;
using squish_fixture::post;

namespace {

std::string textFor(const std::string& subject) { return "Text of " + subject + "\rsecond line\r"; }

// One run: open, lock, two parts, close (the commit).
bool postRun(const std::string& base, const std::string& subject) {
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam | kAreaTypeEchomail);
  if (!area) return false;
  bool ok = lockArea(area).ok();
  for (const char* part : {" 1", " 2"}) {
    std::string s = subject + part;
    ok = ok && post(area, header("All", s.c_str()), "\x01MSGID: 2:240/5 1", textFor(s));
  }
  // A post stored before a later step failed is posted (the run warns).
  Status closed = closeArea(area);
  return (closed || closed.code == StatusCode::followUpFailed) && ok;
}

struct Files {
  std::string jhr, jdt, jdx;
  bool operator==(const Files&) const = default;
};

struct JamFaults : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "area";
  std::vector<std::string> expected;  // subjects in order

  Files files() { return {readFile(base + ".jhr"), readFile(base + ".jdt"), readFile(base + ".jdx")}; }

  void SetUp() override {
    faultPlan = FaultPlan{};
    Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area));
    ASSERT_TRUE(postRun(base, "first"));
    expected = {"first 1", "first 2"};
  }
  void TearDown() override { faultPlan = FaultPlan{}; }

  std::vector<std::string> subjects(std::vector<std::string>* problems) {
    ReadBack area = readBack(base, kAreaTypeJam);
    *problems = area.problems;
    if (!area.status) problems->push_back("unreadable: " + area.status.reason);
    std::vector<std::string> out;
    for (const StoredMessage& m : area.messages) {
      out.push_back(m.header.subject);
      if (m.text != textFor(m.header.subject)) problems->push_back(std::string("text of ") + m.header.subject);
    }
    return out;
  }

  // The base reads as `expected`, or with the torn post whole or begun; then
  // a post goes through, every earlier message keeps its number, and no
  // note is left about the end of the base.
  void verifyAfterFault(long n, const std::string& subject, bool reportedOk) {
    SCOPED_TRACE("fault at change " + std::to_string(n));
    std::vector<std::string> problems;
    std::vector<std::string> found = subjects(&problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    std::vector<std::string> with = expected;
    with.push_back(subject + " 1");
    with.push_back(subject + " 2");
    // A crash in the middle of the index write leaves its first record: the
    // first part is visible, and the next lock must complete the post.
    std::vector<std::string> firstPart = expected;
    firstPart.push_back(subject + " 1");
    if (reportedOk)
      EXPECT_EQ(found, with);
    else
      EXPECT_TRUE(found == expected || found == with || found == firstPart) << found.size() << " messages";
    if (found == with || found == firstPart) expected = with;

    std::string after = "after " + std::to_string(n);
    ASSERT_TRUE(postRun(base, after));
    expected.push_back(after + " 1");
    expected.push_back(after + " 2");
    EXPECT_EQ(subjects(&problems), expected);
    EXPECT_EQ(problems, std::vector<std::string>{});
    Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(areaNotes(area), std::vector<std::string>{});
    closeArea(area);
    EXPECT_EQ(readFile(base + ".jdx").size(), expected.size() * 8);
  }
};

TEST_F(JamFaults, FailedChangeLeavesTheBaseByteForByte) {
  long n = 1;
  for (;; n++) {
    ASSERT_LT(n, 100) << "the post never got through";
    Files before = files();
    std::string subject = "failing " + std::to_string(n);
    faultPlan = FaultPlan{.failAt = n, .crash = false};
    bool ok = postRun(base, subject);
    bool hit = faultPlan.counted >= n;
    faultPlan = FaultPlan{};
    if (!ok) {
      EXPECT_TRUE(files() == before) << "change " << n << " left the files changed";
    }
    verifyAfterFault(n, subject, ok);
    if (HasFatalFailure()) return;
    if (!hit) break;
  }
  EXPECT_GT(n, 7);  // texts, headers, syncs, index, fixed header: each failed once
}

TEST_F(JamFaults, CrashAtAnyChangeLeavesTheBaseAsBeforeOrWithTheWholePost) {
  long n = 1;
  for (;; n++) {
    ASSERT_LT(n, 100) << "the post never got through";
    std::string subject = "crashing " + std::to_string(n);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      faultPlan = FaultPlan{.failAt = n, .crash = true};
      _exit(postRun(base, subject) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 86) << "child exit " << code;
    verifyAfterFault(n, subject, code == 0);
    if (HasFatalFailure()) return;
    if (code == 0) break;
  }
  EXPECT_GT(n, 7);
}

// A run whose second part is refused commits nothing: a post is all its
// parts or none.
TEST_F(JamFaults, RefusedPartDropsTheWholePost) {
  Files before = files();
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam | kAreaTypeEchomail);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(lockArea(area));
  ASSERT_TRUE(post(area, header("All", "part 1"), "", "one\r"));
  Message* m = createMessage(area, 0, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(writeMessage(m, 1, nullptr, "text before header", 19, 19, 0, nullptr).ok());
  EXPECT_FALSE(closeMessage(m).ok());
  EXPECT_FALSE(closeArea(area));  // reports the refused part again; nothing was committed
  EXPECT_TRUE(files() == before);
}

TEST(JamCreateFaults, InterruptedCreateIsCompletedByTheNextOne) {
  for (bool crash : {false, true}) {
    long n = 1;
    for (;; n++) {
      SCOPED_TRACE(std::string(crash ? "crash" : "failure") + " at change " + std::to_string(n));
      ASSERT_LT(n, 20);
      ScratchDir dir;
      std::string base = dir / "fresh";
      bool created;
      if (crash) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          faultPlan = FaultPlan{.failAt = n, .crash = true};
          Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
          _exit(area && closeArea(area) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        created = WEXITSTATUS(status) == 0;
        ASSERT_TRUE(created || WEXITSTATUS(status) == 86);
      } else {
        faultPlan = FaultPlan{.failAt = n, .crash = false};
        Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
        created = area && closeArea(area);
        faultPlan = FaultPlan{};
      }
      Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
      ASSERT_NE(area, nullptr);
      EXPECT_EQ(checkArea(area), std::vector<std::string>{});
      EXPECT_TRUE(post(area, header("All", "first"), "", "first\r"));
      EXPECT_TRUE(closeArea(area));
      EXPECT_EQ(readBack(base, kAreaTypeJam).messages.size(), 1u);
      if (created) break;
    }
    EXPECT_GT(n, 2);
  }
}

}  // namespace
