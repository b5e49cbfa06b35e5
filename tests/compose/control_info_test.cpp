// Control lines of each part: their exact text and length, and the SPLIT
// line the parts of one post share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "compose/compose.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace {

// Takes the parts as local time, with tm_year counted from 1900 and tm_mon from 0. With tm_isdst
// at -1 mktime works out for itself whether summer time applies, so the SPLIT line should read
// 14:05:07 whatever zone the tests run in.
time_t localInstant(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

// The tests change settings and stamp first and call build afterwards, since build hands over
// their values as they are at that moment. SetUp runs before each test, so changes made to the
// global settings by one test don't reach the next.
struct ControlInfoTest : testing::Test {
  ControlInfo control;
  void SetUp() override {
    resetSettings();
    settings.myAddress = {2, 240, 5, 7};
    // The serial 700 is 2bc in hex and so appears as 000002bc in MSGID; the split number 256
    // appears as 00256 in SPLIT.
    stamp = Given{700, localInstant(1993, 3, 3, 14, 5, 7), 256};
  }
  // Reads up to the first NUL, so it can't tell whether control.length is right; the tests compare
  // that separately.
  std::string text() const { return std::string(control.text); }
  // Part number of count, with the serial, time and split number of stamp.
  void build(int number, int count) {
    // The count, time and split number go in through the post's stamp, while the part number and
    // the serial are given for each part.
    buildControlInfo(control, stampPost(count, stamp.startTime, stamp.splitNumber), number, stamp.msgidSerial);
  }
  struct Given {
    uint32_t msgidSerial;
    time_t startTime;
    int splitNumber;
  };
  Given stamp;
};

TEST_F(ControlInfoTest, WorkedExamplePartTwoOfThree) {
  boundedCopy(settings.charsetName, "LATIN-1", kCharsetLimit);
  build(2, 3);
  // The literal is broken after \x01 before CHRS because C is a hex digit: "\x01C" would be read
  // as the one character 0x1C. M and S are no hex digits, so MSGID and SPLIT can follow directly.
  const std::string expected =
      "\x01MSGID: 2:240/5.7 000002bc"
      "\x01"
      "CHRS: LATIN-1 2"
      "\x01SPLIT: 03 Mar 93 14:05:07 @240/5       00256 02/03 +++++++++++";
  EXPECT_EQ(text(), expected);
  // MSGID takes 26 characters, CHRS 16 and SPLIT 63, each with its leading \x01.
  EXPECT_EQ(expected.size(), 105u);
  // The length counts the closing NUL as well, hence one more than the text.
  EXPECT_EQ(control.length, 106u);
}

TEST_F(ControlInfoTest, LinesForEachCase) {
  struct Case {
    const char* name;
    NetAddress address;
    const char* charset;
    int part, count;
    int splitNumber;
    std::string expected;
  };
  // A point of 0 is left out of MSGID, and SPLIT shows only net/node, padded to the 11 characters
  // of 65535/65535. An empty charset drops the CHRS line and a single part drops SPLIT. Counters
  // have at least two digits and grow when needed, as in 100/120.
  const Case cases[] = {
      {"one part, no charset", {2, 240, 5, 0}, "", 1, 1, 256, "\x01MSGID: 2:240/5 000002bc"},
      {"no charset, split follows MSGID",
       {2, 240, 5, 0},
       "",
       1,
       2,
       7,
       "\x01MSGID: 2:240/5 000002bc\x01SPLIT: 03 Mar 93 14:05:07 @240/5       00007 01/02 +++++++++++"},
      {"widest address fills the field",
       {65535, 65535, 65535, 65535},
       "",
       3,
       4,
       32767,
       "\x01MSGID: 65535:65535/65535.65535 000002bc"
       "\x01SPLIT: 03 Mar 93 14:05:07 @65535/65535 32767 03/04 +++++++++++"},
      {"three-digit counters",
       {2, 240, 5, 7},
       "",
       100,
       120,
       0,
       "\x01MSGID: 2:240/5.7 000002bc\x01SPLIT: 03 Mar 93 14:05:07 @240/5       00000 100/120 +++++++++++"},
      {"charset kept whole",
       {1, 1, 1, 0},
       "A-very-long-charset-name-that-is-still-within-the-limit-of-the-field",
       1,
       1,
       0,
       "\x01MSGID: 1:1/1 000002bc\x01"
       "CHRS: A-very-long-charset-name-that-is-still-within-the-limit-of-the-field 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.myAddress = c.address;
    boundedCopy(settings.charsetName, c.charset, kCharsetLimit);
    stamp.splitNumber = c.splitNumber;
    build(c.part, c.count);
    EXPECT_EQ(text(), c.expected);
    EXPECT_EQ(control.length, c.expected.size() + 1);
  }
}

TEST_F(ControlInfoTest, LongestControlInformationFits) {
  settings.myAddress = {65535, 65535, 65535, 65535};
  // 79 characters must come through boundedCopy and the builder uncut; the search below looks for
  // all of them, followed at once by the level and the SPLIT line.
  boundedCopy(settings.charsetName, std::string(79, 'c').c_str(), kCharsetLimit);
  stamp.msgidSerial = 0xFFFFFFFFu;
  stamp.splitNumber = 32767;
  // Five-digit counters make the last field 11 characters long instead of the usual 5, on top of
  // the widest address, serial and split number.
  build(99999, 99999);
  std::string all = text();
  EXPECT_EQ(control.length, all.size() + 1);
  EXPECT_NE(all.find(std::string(79, 'c') + " 2\x01SPLIT: "), std::string::npos);
  const std::string end = " 32767 99999/99999 +++++++++++";
  EXPECT_EQ(all.substr(all.size() - end.size()), end);
  EXPECT_LT(int(control.length), kControlInfoSize);
}

TEST_F(ControlInfoTest, PartsOfOnePostShareTheSplitLineAndCarryTheirOwnSerials) {
  std::string firstSplit;
  // Stamped once, outside the loop, as the parts must agree on everything in SPLIT but their own
  // number.
  const PostStamp post = stampPost(5, stamp.startTime, stamp.splitNumber);
  for (int number = 1; number <= 5; number++) {
    // Part 1 gets ffffffff, part 2 gets 00000000 and part 5 gets 00000003.
    stamp.msgidSerial = 0xFFFFFFFEu + uint32_t(number);  // comes round after ffffffff
    buildControlInfo(control, post, number, stamp.msgidSerial);
    std::string all = text();
    size_t splitAt = all.find("\x01SPLIT: ");
    // Stops the test here, because substr with npos would throw.
    ASSERT_NE(splitAt, std::string::npos);
    char msgid[40];
    std::snprintf(msgid, sizeof msgid, "\x01MSGID: 2:240/5.7 %08x", unsigned(stamp.msgidSerial));
    EXPECT_EQ(all.substr(0, splitAt), msgid);
    std::string split = all.substr(splitAt);
    char counter[16];
    std::snprintf(counter, sizeof counter, " %02d/05 ", number);
    size_t at = split.find(counter);
    ASSERT_NE(at, std::string::npos);
    // The counter, such as " 02/05 ", is 7 characters long and so is its replacement. With the
    // part number masked, the rest of the line can be compared as a whole.
    split.replace(at, 7, " nn/05 ");
    if (number == 1) firstSplit = split;
    EXPECT_EQ(split, firstSplit);
  }
}

TEST(MsgidClockTest, CountsQuarterHundredthsOfSecondsSinceTheEpoch) {
  // One count is 25 ms, so 32 bits come round after about 3.4 years; the cast keeps the low 32
  // bits. The reading must lie between the two counts taken around it.
  uint32_t before = uint32_t(millisecondsSinceEpoch() / 25);
  uint32_t reading = msgidClock();
  uint32_t after = uint32_t(millisecondsSinceEpoch() / 25);
  // Differences taken without sign, so a wrap between the reads does no harm.
  EXPECT_LE(reading - before, after - before);
}

TEST(RandomDrawTest, FifteenBitsSameForSameSeed) {
  std::set<int> seen;
  for (uint32_t seed : {0u, 1u, 2u, 999u, 1000u, 123456789u, 0xFFFFFFFFu}) {
    int draw = firstRandomDraw(seed);
    EXPECT_GE(draw, 0);
    EXPECT_LE(draw, 32767);
    EXPECT_EQ(firstRandomDraw(seed), draw);
    seen.insert(draw);
  }
  // Seven seeds must give at least five different draws, which a function returning a constant
  // would fail.
  EXPECT_GT(seen.size(), 4u);
}

}  // namespace

namespace {

// CHRS carries the charset's level: 4 for the multi-byte UTF-8, 2 for the 8-bit sets.
TEST(ControlInfoUnixTest, CharsetLevelAndTimeZoneLine) {
  resetSettings();
  settings.myAddress = {2, 240, 5, 0};
  // Only the whole name UTF-8, in either case, gets level 4, and it is written in capitals. A
  // longer or shorter name that merely resembles it gets 2.
  const std::pair<const char*, const char*> charsets[] = {
      {"UTF-8", "UTF-8 4"}, {"utf-8", "UTF-8 4"}, {"LATIN-1", "LATIN-1 2"}, {"UTF-8X", "UTF-8X 2"}, {"UTF", "UTF 2"}};
  ControlInfo control;
  // With one part there is no SPLIT line, so CHRS is the last line and can be compared up to the
  // end of the text.
  int partCount = 1;
  for (const auto& [name, line] : charsets) {
    boundedCopy(settings.charsetName, name, kCharsetLimit);
    buildControlInfo(control, stampPost(partCount, 0, 0), 1, 0);
    std::string all = control.text;
    EXPECT_EQ(all.substr(all.find("\x01"
                                  "CHRS: ")),
              std::string("\x01"
                          "CHRS: ") +
                  line)
        << name;
  }

  // TZUTC, when asked for: the posting time's offset as [-]hhmm, after CHRS.
  const char* savedZone = std::getenv("TZ");
  // Copied because the setenv calls below may invalidate the pointer that getenv returned.
  std::string saved = savedZone ? savedZone : "";
  // In TZ a positive number means west of Greenwich, the reverse of the offset written: EST5 gives
  // -0500 and CET-1 gives 0100, without a plus sign. None of the zones has a summer time rule, so
  // the offset is the same at any instant.
  const std::pair<const char*, const char*> zones[] = {
      {"UTC0", "0000"}, {"CET-1", "0100"}, {"EST5", "-0500"}, {"IST-5:30", "0530"}, {"NST3:30", "-0330"}};
  boundedCopy(settings.charsetName, "UTF-8", kCharsetLimit);
  settings.tzUtc = 1;
  partCount = 2;  // TZUTC comes before SPLIT
  for (const auto& [zone, offset] : zones) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed TZ now, as not every conversion to local time
    // rereads it.
    tzset();
    buildControlInfo(control, stampPost(partCount, 0, 0), 1, 0);
    std::string all = control.text;
    EXPECT_NE(all.find(std::string("\x01"
                                   "CHRS: UTF-8 4\x01TZUTC: ") +
                       offset + "\x01SPLIT: "),
              std::string::npos)
        << zone;
    EXPECT_LT(int(control.length), kControlInfoSize);
  }
  // An unset TZ must be unset again and not left empty, since the two can select different zones.
  if (savedZone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  settings.tzUtc = 0;
  buildControlInfo(control, stampPost(partCount, 0, 0), 1, 0);
  EXPECT_EQ(std::string(control.text).find("TZUTC"), std::string::npos);
}

}  // namespace
