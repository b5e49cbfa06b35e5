// Failure model: while a message is appended (and the area closed), the N-th
// change to a file fails, for N = 1, 2, 3, ... until the append gets through.
// Either the change reports EIO and changes nothing, or the process dies at
// once after writing half of it (run in a forked child). After each fault the
// base must pass the independent check, hold every earlier message unchanged,
// hold the torn message whole or not at all, and take the next post.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/area_reading.h"

using namespace squish_fixture;

namespace {

struct Posted {
  std::string subject;
  std::string text;
  bool operator==(const Posted&) const = default;
};

std::string textFor(const std::string& subject) { return "Text of " + subject + "\rsecond line\r"; }

bool postOne(Area* area, const std::string& subject) {
  return post(area, header("All", subject.c_str()), "\x01MSGID: 2:240/5 1", textFor(subject));
}

// Posts one message as a run does: open, lock, post, close.
bool postRun(const std::string& base, const std::string& subject) {
  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  if (!area) return false;
  bool ok = lockArea(area).ok();
  ok = ok && postOne(area, subject);
  return closeArea(area) && ok;
}

// Check problems (empty when sound) and the messages, in order.
std::vector<std::string> inspect(const std::string& base, std::vector<Posted>* messages) {
  messages->clear();
  ReadBack area = readBack(base, kAreaTypeSquish);
  if (!area.opened) return {"does not open: " + area.status.reason};
  std::vector<std::string> problems = area.problems;
  if (!area.status) problems.push_back("unreadable: " + area.status.reason);
  for (const StoredMessage& m : area.messages) messages->push_back({m.header.subject, m.text});
  return problems;
}

// The files end where the header says once a post has gone through.
void expectExactLengths(const std::string& base) {
  std::string sqd = readFile(base + ".sqd");
  std::string sqi = readFile(base + ".sqi");
  ASSERT_GE(sqd.size(), 256u);
  const uint8_t* h = reinterpret_cast<const uint8_t*>(sqd.data());
  EXPECT_EQ(sqd.size(), readU32(h + 120));
  EXPECT_EQ(sqi.size(), size_t(readU32(h + 4)) * 12);
}

struct SquishFaults : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "area";
  std::vector<Posted> expected;

  void SetUp() override {
    faultPlan = FaultPlan{};
    Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area));
    for (const char* s : {"first", "second"}) {
      ASSERT_TRUE(postRun(base, s));
      expected.push_back({s, textFor(s)});
    }
  }
  void TearDown() override { faultPlan = FaultPlan{}; }

  // After a fault while posting `subject`: sound base, earlier messages
  // intact, the torn one whole or absent (present when the post said so),
  // then a normal post works.
  void verifyAfterFault(long n, const std::string& subject, bool reportedOk) {
    SCOPED_TRACE("fault at change " + std::to_string(n));
    std::vector<Posted> found;
    std::vector<std::string> problems = inspect(base, &found);
    EXPECT_EQ(problems, std::vector<std::string>{});
    Posted torn{subject, textFor(subject)};
    std::vector<Posted> with = expected;
    with.push_back(torn);
    if (reportedOk)
      EXPECT_EQ(found, with);
    else
      EXPECT_TRUE(found == expected || found == with) << found.size() << " messages";
    if (found == with) expected.push_back(torn);

    std::string after = "after " + std::to_string(n);
    ASSERT_TRUE(postRun(base, after));
    expected.push_back({after, textFor(after)});
    problems = inspect(base, &found);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(found, expected);
    expectExactLengths(base);
  }
};

TEST_F(SquishFaults, FailedChangeLeavesASoundBase) {
  long n = 1;
  for (;; n++) {
    ASSERT_LT(n, 100) << "the append never got through";
    std::string subject = "failing " + std::to_string(n);
    Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(lockArea(area).ok());
    faultPlan = FaultPlan{.failAt = n, .crash = false};
    bool ok = postOne(area, subject);
    ok = closeArea(area) && ok;
    bool hit = faultPlan.counted >= n;
    faultPlan = FaultPlan{};
    verifyAfterFault(n, subject, ok);
    if (HasFatalFailure()) return;
    if (!hit) break;
  }
  EXPECT_GT(n, 5);  // the append made several changes, each one failed once
}

TEST_F(SquishFaults, CrashAtAnyChangeLeavesASoundBase) {
  long n = 1;
  for (;; n++) {
    ASSERT_LT(n, 100) << "the append never got through";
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
  EXPECT_GT(n, 5);
}

// Creation cut short at any change, by a crash or a failing change, is
// finished by the next create; the base is never left unusable.
TEST(SquishCreateFaults, InterruptedCreateIsCompletedByTheNextOne) {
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
          Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
          _exit(area && closeArea(area) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        created = WEXITSTATUS(status) == 0;
        ASSERT_TRUE(created || WEXITSTATUS(status) == 86);
      } else {
        faultPlan = FaultPlan{.failAt = n, .crash = false};
        Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
        created = area && closeArea(area);
        faultPlan = FaultPlan{};
      }
      Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
      ASSERT_NE(area, nullptr);
      EXPECT_EQ(checkArea(area), std::vector<std::string>{});
      EXPECT_TRUE(post(area, header("All", "first"), "", "first\r"));
      EXPECT_TRUE(closeArea(area));
      if (created) break;
    }
    EXPECT_GT(n, 2);
  }
}

}  // namespace
