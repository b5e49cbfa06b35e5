// The run log's line of a stored post.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/run_log.h"
#include "core/settings.h"

namespace {

TEST(RunLogTest, PostedLineNamesEveryPartWithItsNumberAndSerial) {
  resetSettings();
  settings.areaPath = "$news";
  EXPECT_EQ(postedOutcome(5, {0x5a1b2c00u, 0x5a1b2c01u}), "posted 2 part(s) to $news: #5 5a1b2c00, #6 5a1b2c01");
  EXPECT_EQ(postedOutcome(1, {0u}), "posted 1 part(s) to $news: #1 00000000");
  EXPECT_EQ(postedOutcome(4294967295u, {0xffffffffu}), "posted 1 part(s) to $news: #4294967295 ffffffff");

  // Thousands of parts: each one in order, none dropped.
  std::vector<uint32_t> serials;
  for (uint32_t i = 0; i < 5000; i++) serials.push_back(0xfffffc00u + i);  // serials come round after ffffffff
  std::string line = postedOutcome(99, serials);
  EXPECT_EQ(line.find("posted 5000 part(s) to $news: #99 fffffc00, #100 fffffc01,"), 0u);
  EXPECT_NE(line.find(", #1122 ffffffff, #1123 00000000,"), std::string::npos);
  const std::string last = ", #5098 00000f87";
  EXPECT_EQ(line.substr(line.size() - last.size()), last);
}

}  // namespace
