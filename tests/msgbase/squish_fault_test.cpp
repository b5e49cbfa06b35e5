// What a power cut leaves of a Squish base, byte for byte: earlier frames
// keep their bytes, and the leftovers of a post that did not commit are cut
// by the next lock back to the bytes before it. The contract every format
// keeps (tests/msgbase/area_contract_test.cpp) covers the messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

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

// closeArea's result for a post that is in the base: ok, or stored with a
// step after the commit failed (the chain links, which the next lock completes).
bool stored(const Status& closed) { return closed.ok() || closed.code == StatusCode::followUpFailed; }

// Posts one message as a run does: open, lock, post, close.
bool postRun(const std::string& base, const std::string& subject) {
  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  if (!area) return false;
  bool ok = lockArea(area).ok();
  ok = ok && postOne(area, subject);
  return stored(closeArea(area)) && ok;
}

// Check problems (empty when sound) and the messages, in order.
std::vector<std::string> inspect(const std::string& base, std::vector<Posted>* messages) {
  messages->clear();
  ReadBack area = readBack(base, kAreaTypeSquish);
  if (!area.opened) return {"does not open: " + area.status.reason};
  std::vector<std::string> problems = area.problems;
  if (!area.status.ok()) problems.push_back("unreadable: " + area.status.reason);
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

// What a reader that walks the message chain sees: the subjects from
// begin_frame along next_frame, as far as the links lead to frames.
std::vector<std::string> chainWalk(const std::string& base) {
  std::string sqd = readFile(base + ".sqd");
  auto u32 = [&](size_t at) {
    return at + 4 <= sqd.size() ? readU32(reinterpret_cast<const uint8_t*>(sqd.data()) + at) : 0u;
  };
  std::vector<std::string> subjects;
  for (uint32_t at = u32(104); at != 0 && subjects.size() < 10000; at = u32(at + 4)) {
    if (size_t(at) + 28 + 148 > sqd.size() || u32(at) != 0xAFAE4453u) {
      subjects.push_back("(no frame)");
      break;
    }
    subjects.push_back(std::string(sqd.c_str() + at + 28 + 76, strnlen(sqd.c_str() + at + 28 + 76, 72)));
  }
  return subjects;
}

struct SquishFaults : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "area";
  std::vector<Posted> expected;

  void SetUp() override {
    faultPlan = FaultPlan{};
    Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area).ok());
    for (const char* s : {"first", "second"}) {
      ASSERT_TRUE(postRun(base, s));
      expected.push_back({s, textFor(s)});
    }
  }
  void TearDown() override { faultPlan = FaultPlan{}; }
};

// The power fails at change N of two runs in a row, each a two-part post.
// A run that reported success keeps its post; the base never holds part of a
// post; earlier messages keep their bytes; the leftovers of a post that did
// not commit are cut by the next lock, back to the bytes before it.
TEST_F(SquishFaults, PowerCutAtAnyChangeKeepsWhatWasCommitted) {
  forEachFaultPoint({.modes = {kPowerCut, kTornWrite}, .limit = 200, .minPoints = 8}, [&](FaultPoint& point) {
    long n = point.plan.failAt;
    bool torn = point.plan.tornWrite;
    std::string sqdBefore = readFile(base + ".sqd"), sqiBefore = readFile(base + ".sqi");
    std::vector<std::vector<Posted>> runs(2);
    for (int run = 0; run < 2; run++)
      for (int part = 1; part <= 2; part++) {
        std::string subject =
            "cut " + std::to_string(n) + " run " + std::to_string(run) + " part " + std::to_string(part);
        runs[run].push_back({subject, textFor(subject)});
      }
    ChildOutcome child = runInChild(point.plan, [&] {
      for (const std::vector<Posted>& run : runs) {
        Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
        bool ok = area && lockArea(area).ok();
        for (const Posted& part : run) ok = ok && postOne(area, part.subject);
        ok = area && stored(closeArea(area)) && ok;
        if (ok) reportToParent(1);
      }
      return true;
    });
    ASSERT_TRUE(child.completed() || child.crashed()) << "child exit " << child.exitCode;
    size_t committed = child.reports.size();

    std::vector<Posted> found;
    EXPECT_EQ(inspect(base, &found), std::vector<std::string>{});
    std::vector<Posted> withOne = expected, withTwo;
    withOne.insert(withOne.end(), runs[0].begin(), runs[0].end());
    withTwo = withOne;
    withTwo.insert(withTwo.end(), runs[1].begin(), runs[1].end());
    size_t kept = found == expected ? 0 : found == withOne ? 1 : found == withTwo ? 2 : 99;
    ASSERT_NE(kept, 99u) << found.size() << " messages: part of a post, or earlier ones changed";
    EXPECT_GE(kept, committed) << "a reported post was lost";
    // Earlier frames keep their bytes; only the old last frame's link may
    // change (to the post, or as a leftover the next lock cuts).
    uint32_t oldLast = readU32(reinterpret_cast<const uint8_t*>(sqdBefore.data()) + 108);
    std::string sqdNow = readFile(base + ".sqd");
    std::string oldPart = sqdBefore.substr(256), nowPart = sqdNow.substr(256, oldPart.size());
    if (oldLast != 0) nowPart.replace(oldLast - 256 + 4, 4, oldPart.substr(oldLast - 256 + 4, 4));
    EXPECT_TRUE(nowPart == oldPart) << "an earlier frame changed";
    if (kept == 0) {
      Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
      ASSERT_NE(area, nullptr);
      ASSERT_TRUE(lockArea(area).ok());
      EXPECT_TRUE(closeArea(area).ok());
      EXPECT_TRUE(readFile(base + ".sqd") == sqdBefore) << "leftovers not cut back";
      EXPECT_TRUE(readFile(base + ".sqi") == sqiBefore) << "leftovers not cut back";
    }
    expected = kept == 0 ? expected : kept == 1 ? withOne : withTwo;
    // A chain walker may see less than the index (links not yet stored),
    // never a message that is not committed.
    std::vector<std::string> walked = chainWalk(base);
    EXPECT_LE(walked.size(), expected.size());
    for (size_t i = 0; i < walked.size() && i < expected.size(); i++)
      EXPECT_EQ(walked[i], expected[i].subject) << "chain position " << i;
    std::string after = "after " + std::to_string(n) + (torn ? " torn" : "");
    ASSERT_TRUE(postRun(base, after));
    std::vector<std::string> walkedAfter = chainWalk(base);
    EXPECT_EQ(walkedAfter.size(), expected.size() + 1) << "the next lock did not complete the chain";
    for (size_t i = 0; i < walked.size() && i < walkedAfter.size(); i++)
      EXPECT_EQ(walkedAfter[i], walked[i]) << "a message a chain walker saw was taken back";
    expected.push_back({after, textFor(after)});
    EXPECT_EQ(inspect(base, &found), std::vector<std::string>{});
    EXPECT_EQ(found, expected);
    expectExactLengths(base);
    point.done = child.completed();
  });
}

}  // namespace
