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
#include "tests/support/area_reading.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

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
  EXPECT_TRUE(closeArea(other).ok());
}

}  // namespace
