// Part planning: the count and size of the parts, and filling them line by
// line. The balanced size is checked against the plain one-by-one search it
// stands for, on the documented examples and on many generated texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compose/part_plan.h"
#include "core/settings.h"
#include "input/text_loader.h"
#include "tests/compose/stored_text.h"

namespace {

// Settings, the text store and the part buffer are globals that outlive a test, so each test
// starts from reset settings and ends with an emptied text.
struct PartPlanTest : testing::Test {
  StoredText text;
  void SetUp() override {
    resetSettings();
    ensurePartBuffer();
  }
  void TearDown() override { text.set({}); }

  // Every part the writer would take with the plan, as text without its NUL.
  std::vector<std::string> fillAll(const PartPlan& plan) {
    // The loop asks for no more than partCount parts and ends early when the lines run out.
    // Callers therefore compare the number of parts, and with a split size of zero lines may
    // remain in the store.
    std::vector<std::string> parts;
    for (int i = 0; i < plan.partCount && fillNextPart(plan.partSize); i++) {
      // partLength counts the closing NUL, so the text itself is one byte shorter.
      EXPECT_EQ(partBuffer[partLength - 1], '\0');
      parts.emplace_back(partBuffer, size_t(partLength - 1));
    }
    return parts;
  }
};

// The plain way to find the part size: start at the even share and raise it
// by one until the text fits into the part count. The planner must agree.
int32_t sizeBySteps(int32_t partCount) {
  int32_t size = textStore.totalLength / partCount;
  const std::vector<int32_t> lengths = storedLineLengths();
  while (countParts(lengths, size) > partCount) size++;
  return size;
}

TEST_F(PartPlanTest, EchomailExampleBalancesTwoPartsAtFiveHundred) {
  settings.splitKb = 1;
  text.setLengths({200, 200, 200, 200, 100});
  EXPECT_EQ(countParts(storedLineLengths(), 704), 2);
  EXPECT_EQ(countParts(storedLineLengths(), 499), 3);
  EXPECT_EQ(countParts(storedLineLengths(), 500), 2);
  PartPlan plan = planParts(70);
  EXPECT_EQ(plan.partCount, 2);
  EXPECT_EQ(plan.partSize, 500);

  ASSERT_TRUE(fillNextPart(plan.partSize));
  EXPECT_EQ(partLength, 401);
  EXPECT_EQ(textStore.nextLine, 2);
  ASSERT_TRUE(fillNextPart(plan.partSize));
  EXPECT_EQ(partLength, 501);
  EXPECT_EQ(textStore.nextLine, 5);
  EXPECT_FALSE(fillNextPart(plan.partSize));
}

TEST_F(PartPlanTest, NetmailExampleSplitsEvenlyWithoutTrailerReserve) {
  settings.splitKb = 2;
  settings.isNetmail = 1;
  text.setLengths(std::vector<int>(30, 70));
  EXPECT_EQ(countParts(storedLineLengths(), 1798), 2);
  // A trailer length must not count for netmail.
  PartPlan plan = planParts(120);
  EXPECT_EQ(plan.partCount, 2);
  EXPECT_EQ(plan.partSize, 1050);
  for (int part = 0; part < 2; part++) {
    ASSERT_TRUE(fillNextPart(plan.partSize));
    EXPECT_EQ(partLength, 1051);
  }
  EXPECT_FALSE(fillNextPart(plan.partSize));
}

TEST_F(PartPlanTest, SplitSizeZeroKeepsOnePartAndLeavesTheRest) {
  settings.splitKb = 0;
  settings.isNetmail = 1;
  text.setLengths(std::vector<int>(10000, 30));
  PartPlan plan = planParts(0);
  EXPECT_EQ(plan.partCount, 1);
  // 256000 - 250 = 255750, which is exactly 8525 lines of 30; the other 1475 stay in the store.
  EXPECT_EQ(plan.partSize, 255750);
  ASSERT_TRUE(fillNextPart(plan.partSize));
  EXPECT_EQ(partLength, 255751);
  EXPECT_EQ(textStore.nextLine, 8525);
}

TEST_F(PartPlanTest, SplitSizeZeroWithShortTextPostsItWhole) {
  settings.splitKb = 0;
  text.set({"one", "", "three"});
  PartPlan plan = planParts(60);
  EXPECT_EQ(plan.partCount, 1);
  EXPECT_EQ(plan.partSize, 256000 - 60 - 250);
  std::vector<std::string> parts = fillAll(plan);
  ASSERT_EQ(parts.size(), 1u);
  // Each stored line carries its own line end, so the empty one adds a lone carriage return.
  EXPECT_EQ(parts[0], "one\r\rthree\r");
}

TEST_F(PartPlanTest, TextOfExactlyTheLimitIsNotSplit) {
  // Netmail, 1 KB: the limit is 1024 - 250 = 774.
  settings.splitKb = 1;
  settings.isNetmail = 1;
  struct Case {
    std::vector<int> lengths;
    int32_t parts;
  };
  const Case cases[] = {
      {{256, 256, 256, 6}, 1},  // 774: one part
      {{256, 256, 256, 7}, 2},  // 775: split
      {{250}, 1},               // a single line
  };
  for (const Case& c : cases) {
    text.setLengths(c.lengths);
    PartPlan plan = planParts(0);
    EXPECT_EQ(plan.partCount, c.parts) << textStore.totalLength;
    std::vector<std::string> parts = fillAll(plan);
    EXPECT_EQ(int32_t(parts.size()), c.parts);
    if (c.parts == 1) {
      // A single part keeps the whole limit as its size, even for a text of 250 bytes.
      EXPECT_EQ(plan.partSize, 774);
      EXPECT_EQ(partLength, textStore.totalLength + 1);
    }
  }
}

TEST_F(PartPlanTest, EchomailLimitSubtractsTrailerAndReserve) {
  settings.splitKb = 1;
  // 1024 - 100 - 250 = 674 fits, 675 does not.
  text.setLengths({256, 256, 162});
  EXPECT_EQ(planParts(100).partCount, 1);
  text.setLengths({256, 256, 163});
  EXPECT_EQ(planParts(100).partCount, 2);
}

TEST_F(PartPlanTest, FillTakesLinesUpToExactlyTheSize) {
  text.setLengths({10, 20, 30, 40});
  ASSERT_TRUE(fillNextPart(60));
  // 10 + 20 + 30 is exactly 60: the bound is inclusive and leaves out the NUL.
  EXPECT_EQ(std::string(partBuffer, size_t(partLength - 1)), text.lines[0] + text.lines[1] + text.lines[2]);
  EXPECT_EQ(partLength, 61);

  text.setLengths({10, 20, 31, 40});
  ASSERT_TRUE(fillNextPart(60));
  // The third line would make 61, so the part ends after 30 bytes and the NUL.
  EXPECT_EQ(partLength, 31);
  EXPECT_EQ(textStore.nextLine, 2);
}

TEST_F(PartPlanTest, FillAfterTheLastPartChangesNothing) {
  text.set({"only line"});
  ASSERT_TRUE(fillNextPart(1000));
  // The copy includes the NUL, so the later comparison covers every byte that partLength counts.
  std::string before(partBuffer, size_t(partLength));
  int32_t lengthBefore = partLength;
  EXPECT_FALSE(fillNextPart(1000));
  EXPECT_FALSE(fillNextPart(1000));
  EXPECT_EQ(partLength, lengthBefore);
  EXPECT_EQ(textStore.nextLine, 1);
  EXPECT_EQ(std::string(partBuffer, size_t(partLength)), before);
}

TEST_F(PartPlanTest, LineLongerThanSizeGetsAPartOfItsOwn) {
  text.setLengths({50, 200, 50});
  EXPECT_EQ(countParts(storedLineLengths(), 100), 3);
  std::vector<int32_t> lengths;
  while (fillNextPart(100)) lengths.push_back(partLength - 1);
  EXPECT_EQ(lengths, (std::vector<int32_t>{50, 200, 50}));
}

TEST_F(PartPlanTest, CountWithoutLinesIsOne) {
  text.set({});
  EXPECT_EQ(countParts(storedLineLengths(), 1000), 1);
}

// Generated texts of many shapes: the plan must equal the one-by-one search,
// filling with it must give exactly partCount parts within the bounds, and
// every line must come out once, whole and in order.
TEST_F(PartPlanTest, GeneratedTextsFillExactlyThePlannedParts) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 120; round++) {
    int lineCount = 1 + int(random() % 1500);
    int shape = int(random() % 4);
    std::vector<int> lengths;
    for (int i = 0; i < lineCount; i++) {
      int length;
      switch (shape) {
        case 0: length = 1 + int(random() % 256); break;                             // anything
        case 1: length = (random() % 10 == 0) ? 256 : 1 + int(random() % 8); break;  // rare long lines
        case 2: length = 200 + int(random() % 57); break;                            // all long
        default: length = 70; break;                                                 // even
      }
      lengths.push_back(length);
    }
    text.setLengths(lengths);
    settings.splitKb = int(random() % 17);
    settings.isNetmail = int(random() % 2);
    int32_t trailerLength = settings.isNetmail ? 0 : 40 + int32_t(random() % 101);

    PartPlan plan = planParts(trailerLength);
    int32_t partLimit =
        (settings.splitKb ? settings.splitKb * 1024 : 256000) - (settings.isNetmail ? 0 : trailerLength) - 250;
    SCOPED_TRACE(testing::Message() << "round " << round << " splitKb " << settings.splitKb << " lines " << lineCount
                                    << " total " << textStore.totalLength);
    ASSERT_LE(plan.partSize, partLimit);
    ASSERT_GE(plan.partCount, 1);
    if (plan.partCount > 1) {
      ASSERT_EQ(plan.partSize, sizeBySteps(plan.partCount));
      ASSERT_EQ(countParts(storedLineLengths(), plan.partSize), plan.partCount);
    }

    std::vector<std::string> parts = fillAll(plan);
    std::string joined, expected;
    for (const std::string& part : parts) {
      ASSERT_LE(int32_t(part.size()), plan.partSize);
      ASSERT_EQ(part.back(), '\r');
      joined += part;
    }
    for (int i = 0; i < textStore.nextLine; i++) expected += text.lines[size_t(i)];
    ASSERT_EQ(joined, expected);
    if (settings.splitKb != 0) {
      ASSERT_EQ(int32_t(parts.size()), plan.partCount);
      ASSERT_EQ(textStore.nextLine, textStore.lineCount);
      ASSERT_FALSE(fillNextPart(plan.partSize));
    }
  }
}

}  // namespace
