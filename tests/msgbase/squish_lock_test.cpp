// Several programs posting into one base at once, and a lock that another
// holder keeps: no post may be lost or doubled, and a busy lock is reported
// as busy, not waited on for ever.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/area_reading.h"

using namespace squish_fixture;

namespace {

struct SquishLocking : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "Echo";
  void SetUp() override {
    Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area));
  }
};

TEST_F(SquishLocking, ConcurrentWritersLoseAndDoubleNothing) {
  const int writers = 8;
  const int posts = 20;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; w++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int p = 0; p < posts; p++) {
        std::string subject = "writer " + std::to_string(w) + " post " + std::to_string(p);
        Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
        if (!area) {
          failures++;
          continue;
        }
        bool ok = lockArea(area).ok();
        ok = ok && post(area, header("All", subject.c_str()), "", subject + "\r");
        ok = closeArea(area) && ok;
        if (!ok) failures++;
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

  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(checkArea(area), std::vector<std::string>{});
  std::vector<uint32_t> numbers;
  ASSERT_TRUE(listMessages(area, &numbers));
  EXPECT_EQ(numbers.size(), size_t(writers * posts));
  std::map<std::string, int> seen;
  std::map<int, int> lastPostOfWriter;
  for (uint32_t n : numbers) {
    StoredMessage m;
    ASSERT_TRUE(readMessage(area, n, &m));
    EXPECT_EQ(m.text, std::string(m.header.subject) + "\r");
    EXPECT_EQ(m.umsgid, n);  // fresh base: UMSGIDs 1, 2, 3, ...
    seen[m.header.subject]++;
    int w = -1, p = -1;
    ASSERT_EQ(sscanf(m.header.subject, "writer %d post %d", &w, &p), 2);
    // Each writer's posts appear in the order it made them.
    auto last = lastPostOfWriter.find(w);
    if (last != lastPostOfWriter.end()) {
      EXPECT_GT(p, last->second);
    }
    lastPostOfWriter[w] = p;
  }
  closeArea(area);
  for (int w = 0; w < writers; w++)
    for (int p = 0; p < posts; p++)
      EXPECT_EQ(seen["writer " + std::to_string(w) + " post " + std::to_string(p)], 1) << w << " " << p;
}

TEST_F(SquishLocking, LockHeldElsewhereIsBusyWithinTheWait) {
  Area* holder = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish, 1);
  Area* other = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish, 1);
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(lockArea(holder, 1).ok());
  EXPECT_EQ(lockArea(other, 1).code, StatusCode::busy);
  // A post without lockArea takes the lock itself, so it cannot slip past the holder.
  EXPECT_FALSE(post(other, header("All", "sneaking"), "", "no\r"));
  ASSERT_TRUE(post(holder, header("All", "holder"), "", "yes\r"));
  EXPECT_TRUE(closeArea(holder));  // ends the lock
  // The refused post stopped `other`: nothing more is staged through it.
  EXPECT_TRUE(lockArea(other, 1).ok());
  EXPECT_FALSE(post(other, header("All", "after the refusal"), "", "no\r"));
  EXPECT_FALSE(closeArea(other));
  other = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish, 1);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(lockArea(other, 1).ok());
  // The header re-read under the lock sees the holder's message.
  ASSERT_TRUE(post(other, header("All", "later"), "", "also\r"));
  std::vector<uint32_t> numbers;
  ASSERT_TRUE(listMessages(other, &numbers));
  EXPECT_EQ(numbers.size(), 2u);
  EXPECT_EQ(checkArea(other), std::vector<std::string>{});
  EXPECT_TRUE(closeArea(other));
}

// A post without lockArea takes the lock itself and, since its messages are
// only staged, holds it until closeArea commits them.
TEST_F(SquishLocking, PostWithoutLockAreaHoldsTheLockUntilClose) {
  Area* casual = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish, 1);
  Area* other = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish, 1);
  ASSERT_NE(casual, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(post(casual, header("All", "casual"), "", "x\r"));
  EXPECT_EQ(lockArea(other, 1).code, StatusCode::busy);
  EXPECT_TRUE(closeArea(casual));
  EXPECT_TRUE(lockArea(other, 1).ok());
  std::vector<uint32_t> numbers;
  ASSERT_TRUE(listMessages(other, &numbers));
  EXPECT_EQ(numbers.size(), 1u);
  closeArea(other);
}

}  // namespace
