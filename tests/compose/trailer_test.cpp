// The echomail trailer, to the byte.
#include <gtest/gtest.h>

#include <string>

#include "compose/compose.h"
#include "core/settings.h"

namespace {

// Each test fills the shared settings by hand and compares the whole string from buildTrailer(),
// carriage returns included. SetUp resets settings first, so an isNetmail or origin set by one
// test cannot leak into the next.
struct TrailerTest : testing::Test {
  void SetUp() override { resetSettings(); }
};

TEST_F(TrailerTest, LinesForEachAddressAndOrigin) {
  struct Case {
    NetAddress address;
    std::string origin;
    std::string expected;
  };
  // Point 0 is left out of the origin line, so {2, 240, 5, 0} ends in 240/5. SEEN-BY carries net
  // and node only. An empty origin still keeps both blanks before the bracket.
  const Case cases[] = {
      {{2, 240, 5, 7}, "Test system", "\r--- Quillox/2 1.0/32\r * Origin: Test system (2:240/5.7)\rSEEN-BY: 240/5\r"},
      {{2, 240, 5, 0}, "Test system", "\r--- Quillox/2 1.0/32\r * Origin: Test system (2:240/5)\rSEEN-BY: 240/5\r"},
      {{1, 2, 3, 0}, "", "\r--- Quillox/2 1.0/32\r * Origin:  (1:2/3)\rSEEN-BY: 2/3\r"},
  };
  for (const Case& c : cases) {
    settings.myAddress = c.address;
    boundedCopy(settings.originText, c.origin.c_str(), kOriginLimit);
    EXPECT_EQ(buildTrailer(), c.expected);
  }
}

TEST_F(TrailerTest, LongestOriginLineIsWrittenWhole) {
  const std::string origin(59, 'O');
  boundedCopy(settings.originText, origin.c_str(), kOriginLimit);
  settings.myAddress = {65535, 65535, 65535, 65535};
  std::string trailer = buildTrailer();
  // 11 bytes of prefix, 59 of origin, 26 for the blank and bracketed address, and the CR make 97.
  std::string originLine = " * Origin: " + origin + " (65535:65535/65535.65535)\r";
  EXPECT_EQ(originLine.size(), 97u);
  EXPECT_EQ(trailer, "\r--- Quillox/2 1.0/32\r" + originLine + "SEEN-BY: 65535/65535\r");
  EXPECT_EQ(int(trailer.size()), 22 + 97 + 21);
  EXPECT_LE(int(trailer.size()), kTrailerLimit);
}

TEST_F(TrailerTest, NetmailHasNone) {
  settings.isNetmail = 1;
  settings.myAddress = {2, 240, 5, 7};
  boundedCopy(settings.originText, "Test system", kOriginLimit);
  EXPECT_EQ(buildTrailer(), "");
}

}  // namespace
