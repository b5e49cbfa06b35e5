// Eight programs posting into one JAM base at once, and a lock that another
// holder keeps: no post may be lost or doubled, numbers follow the index, and
// a busy lock is reported as busy within the wait.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

using squish_fixture::header;
using squish_fixture::post;

namespace {

struct JamLocking : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "Echo";
  void SetUp() override {
    Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area));
  }
};

TEST_F(JamLocking, EightConcurrentPostersLoseAndDoubleNothing) {
  const int writers = 8;
  const int posts = 8;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; w++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int p = 0; p < posts; p++) {
        Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam | kAreaTypeEchomail);
        bool ok = area && lockArea(area).ok();
        // Two parts per post, as a split text makes.
        for (int part = 1; part <= 2 && ok; part++) {
          std::string subject = "writer " + std::to_string(w) + " post " + std::to_string(p) + " part " +
                                std::to_string(part);
          ok = post(area, header("All", subject.c_str()), "", subject + "\r");
        }
        if (area) ok = closeArea(area) && ok;
        failures += !ok;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  ReadBack area = readBack(base, kAreaTypeJam);
  ASSERT_TRUE(area.status) << area.status.reason;
  EXPECT_EQ(area.problems, std::vector<std::string>{});
  ASSERT_EQ(area.messages.size(), size_t(writers * posts * 2));
  std::map<std::string, int> seen;
  std::map<int, int> lastPostOfWriter;
  for (size_t k = 0; k < area.messages.size(); k++) {
    const StoredMessage& m = area.messages[k];
    EXPECT_EQ(m.number, k + 1);
    EXPECT_EQ(m.text, std::string(m.header.subject) + "\r");
    seen[m.header.subject]++;
    int w = -1, p = -1, part = -1;
    ASSERT_EQ(sscanf(m.header.subject, "writer %d post %d part %d", &w, &p, &part), 3);
    // The parts of one post stand together, and each writer's posts in order.
    if (part == 2) {
      ASSERT_GT(k, 0u);
      EXPECT_EQ(std::string(area.messages[k - 1].header.subject),
                "writer " + std::to_string(w) + " post " + std::to_string(p) + " part 1");
    } else {
      auto last = lastPostOfWriter.find(w);
      if (last != lastPostOfWriter.end()) {
        EXPECT_GT(p, last->second);
      }
      lastPostOfWriter[w] = p;
    }
  }
  for (const auto& [subject, count] : seen) EXPECT_EQ(count, 1) << subject;
  std::string jhr = readFile(base + ".jhr");
  EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(jhr.data()) + 8), uint32_t(writers * posts * 2));  // ModCounter
}

TEST_F(JamLocking, LockHeldElsewhereIsBusyWithinTheWait) {
  Area* holder = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam, 1);
  Area* other = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam, 1);
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(lockArea(holder, 1).ok());
  EXPECT_EQ(lockArea(other, 1).code, StatusCode::busy);
  // A post without lockArea takes the lock itself, so it cannot slip past the holder.
  EXPECT_FALSE(post(other, header("All", "sneaking"), "", "no\r"));
  ASSERT_TRUE(post(holder, header("All", "holder"), "", "yes\r"));
  // Staged but not committed: no reader sees it yet.
  EXPECT_EQ(readBack(base, kAreaTypeJam).messages.size(), 0u);
  EXPECT_TRUE(closeArea(holder));  // commits and ends the lock
  EXPECT_FALSE(closeArea(other));  // its refused post is reported again
  Area* later = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam, 1);
  ASSERT_NE(later, nullptr);
  EXPECT_TRUE(lockArea(later, 1).ok());
  ASSERT_TRUE(post(later, header("All", "later"), "", "also\r"));
  EXPECT_TRUE(closeArea(later));
  ReadBack area = readBack(base, kAreaTypeJam);
  ASSERT_EQ(area.messages.size(), 2u);
  EXPECT_STREQ(area.messages[1].header.subject, "later");
  EXPECT_EQ(area.problems, std::vector<std::string>{});
}

}  // namespace
