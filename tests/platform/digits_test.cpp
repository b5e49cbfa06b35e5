// Numbers written digit by digit read as the C library's formatting writes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/digits.h"

namespace {

// The values sit on both sides of changes in digit count, such as 99 and 100, and end at the
// largest 32-bit number.
TEST(DigitsTest, DecimalAndHexAsPrintfWritesThem) {
  const uint32_t values[] = {0u, 7u, 9u, 10u, 99u, 100u, 12345u, 99999u, 100000u, 4294967295u};
  for (uint32_t value : values) {
    for (int minDigits : {1, 2, 5, 10}) {
      char expected[16];
      // The width only pads: 7 at width 5 gives "00007", while 12345 at width 2 keeps its five
      // digits.
      std::snprintf(expected, sizeof expected, "%0*u", minDigits, unsigned(value));
      char out[16];
      size_t n = putDecimal(out, value, minDigits);
      EXPECT_EQ(std::string(out, n), expected) << value << " in " << minDigits;
    }
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08x", unsigned(value));
    // Exactly eight digits fit, with no room for a terminator, so the comparison passes the length
    // itself.
    char out[8];
    putHex8(out, value);
    EXPECT_EQ(std::string(out, 8), expected) << value;
  }
}

}  // namespace
