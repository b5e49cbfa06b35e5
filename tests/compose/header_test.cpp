// The header record: its byte layout, the packed dates and the subject with
// its part prefix.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>

#include "compose/compose.h"
#include "core/settings.h"

namespace {

// Leaves the fields as given, without mktime's normalising, so a second of 60 reaches the code
// under test unchanged.
struct tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return t;
}

// The calendar time that is the given local time.
time_t localInstant(int year, int month, int day, int hour, int minute, int second) {
  // A named copy is needed because mktime takes a pointer and may rewrite the fields.
  struct tm t = brokenDown(year, month, day, hour, minute, second);
  return mktime(&t);
}

// Takes the length explicitly, since the address fields hold zero bytes that would end a C string
// early.
std::string bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(DateStampTest, PacksDateAndTimeWords) {
  struct Case {
    struct tm time;
    uint16_t date, clock;
  };
  // The date word holds years since 1980 from bit 9, the month from bit 5 and the day below; the
  // clock word holds hours from bit 11, minutes from bit 5 and half the seconds. For 1993-03-03
  // 14:05:07 that is 13<<9 | 3<<5 | 3 = 0x1A63 and 14<<11 | 5<<5 | 3 = 0x70A3.
  const Case cases[] = {
      {brokenDown(1993, 3, 3, 14, 5, 7), 0x1A63, 0x70A3},
      {brokenDown(1980, 1, 1, 0, 0, 0), 0x0021, 0x0000},
      {brokenDown(2107, 12, 31, 23, 59, 59), uint16_t((127 << 9) | (12 << 5) | 31),
       uint16_t((23 << 11) | (59 << 5) | 29)},
      // Before 1980 the year field is 0; day, month and time stay.
      {brokenDown(1979, 12, 31, 23, 59, 58), uint16_t((12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29)},
      // After 2107 only the low 7 bits of the years since 1980 remain.
      {brokenDown(2108, 6, 15, 12, 0, 0), uint16_t((0 << 9) | (6 << 5) | 15), uint16_t(12 << 11)},
      {brokenDown(2026, 12, 16, 1, 2, 3), uint16_t((46 << 9) | (12 << 5) | 16), uint16_t((1 << 11) | (2 << 5) | 1)},
  };
  for (const Case& c : cases) {
    DateStamp stamp = toDateStamp(c.time);
    EXPECT_EQ(stamp.date, c.date) << c.time.tm_year;
    EXPECT_EQ(stamp.time, c.clock) << c.time.tm_year;
  }
  // A leap second halves to 30, which still fits the five bits without spilling into the minutes.
  struct tm leap = brokenDown(2016, 12, 31, 23, 59, 60);
  EXPECT_EQ(toDateStamp(leap).time & 0x1F, 30);
}

// Reading a stamp gives each field as stored, odd months included, and
// writing the fields back gives the same words; the FTS-0001 string of a
// month no calendar has still keeps its form.
TEST(DateStampTest, FieldsReadBackAsStored) {
  struct Case {
    DateStamp stamp;
    DateParts parts;
    const char* text;
  };
  // Seconds come back even, so the 7 packed above reads as 6. All bits set give month 15, hour 31,
  // minute 63 and second 31 * 2 = 62. The text uses Jan for months 0 and 15 but prints the other
  // fields as stored.
  const Case cases[] = {
      {{0x1A63, 0x70A3}, {1993, 3, 3, 14, 5, 6}, "03 Mar 93  14:05:06"},
      {{0x0021, 0x0000}, {1980, 1, 1, 0, 0, 0}, "01 Jan 80  00:00:00"},
      {{0xFFFF, 0xFFFF}, {2107, 15, 31, 31, 63, 62}, "31 Jan 07  31:63:62"},
      {{0x0000, 0x0000}, {1980, 0, 0, 0, 0, 0}, "00 Jan 80  00:00:00"},
  };
  for (const Case& c : cases) {
    DateParts d = decodeDateStamp(c.stamp);
    EXPECT_EQ(d.year, c.parts.year);
    EXPECT_EQ(d.month, c.parts.month);
    EXPECT_EQ(d.day, c.parts.day);
    EXPECT_EQ(d.hours, c.parts.hours);
    EXPECT_EQ(d.minutes, c.parts.minutes);
    EXPECT_EQ(d.seconds, c.parts.seconds);
    // Nothing is lost on the way back, because decoded seconds are even and no field was
    // corrected.
    DateStamp back = encodeDateStamp(d);
    EXPECT_EQ(back.date, c.stamp.date);
    EXPECT_EQ(back.time, c.stamp.time);
    EXPECT_EQ(fidoDateString(c.stamp), c.text);
  }
}

struct HeaderTest : testing::Test {
  MessageHeader header;
  void SetUp() override {
    resetSettings();
    settings.myAddress = {2, 240, 5, 7};
    startTime = localInstant(1993, 3, 3, 14, 5, 7);
    // Fills the record with a value other than zero, so a byte that buildHeader fails to write
    // shows up in the comparisons.
    std::memset(&header, 0xEE, sizeof header);
  }
  std::string subject() const { return header.subject; }
  // Part number of count of a post written at startTime.
  void build(MessageHeader& record, int number, int count) const {
    // Takes the record as a parameter so that a test can build a second one beside the fixture's
    // header and compare the two.
    buildHeader(record, stampPost(count, startTime, 0), number);
  }
  time_t startTime = 0;
};

TEST_F(HeaderTest, OnePartEchomailRecordByteForByte) {
  settings.attributes = kAttrLocal | kAttrPrivate;
  boundedCopy(settings.toName, "Sysop", kNameLimit);
  boundedCopy(settings.fromName, "Joe Poster", kNameLimit);
  boundedCopy(settings.subject, "Weekly news", kSubjectLimit);
  build(header, 1, 1);

  // Starts as zeros, so the comparison also checks the padding after each text and the fields that
  // are not set below.
  unsigned char expected[238] = {};
  // The attribute word is stored low byte first: private is bit 0 of the first byte and local is
  // bit 0 of the second, together 0x0101.
  expected[0] = 0x01;
  expected[1] = 0x01;
  std::memcpy(expected + 4, "Joe Poster", 10);
  std::memcpy(expected + 40, "Sysop", 5);
  std::memcpy(expected + 76, "Weekly news", 11);
  // Zone, net, node and point as 16-bit words, low byte first. Echomail has no addressee system,
  // so the node's own address stands as both origin and destination.
  const unsigned char address[8] = {2, 0, 240, 0, 5, 0, 7, 0};
  std::memcpy(expected + 148, address, 8);
  std::memcpy(expected + 156, address, 8);
  // The words 0x1A63 and 0x70A3 with their low bytes first; the same stamp is expected in both
  // date fields.
  const unsigned char date[4] = {0x63, 0x1A, 0xA3, 0x70};
  std::memcpy(expected + 164, date, 4);
  std::memcpy(expected + 168, date, 4);
  EXPECT_EQ(std::memcmp(&header, expected, 238), 0);
}

TEST_F(HeaderTest, NetmailGoesToTheDestinationWithItsPoint) {
  settings.isNetmail = 1;
  settings.destAddress = {1, 65535, 1234, 42};
  build(header, 1, 1);
  // The length 8 is given because the literal contains zero bytes. The origin stays the node's own
  // address; only the destination comes from destAddress, where 1234 is 0x04D2 and so is stored as
  // D2 04.
  EXPECT_EQ(bytes(header.origin, 8), std::string("\x02\x00\xF0\x00\x05\x00\x07\x00", 8));
  EXPECT_EQ(bytes(header.destination, 8), std::string("\x01\x00\xFF\xFF\xD2\x04\x2A\x00", 8));
}

TEST_F(HeaderTest, SubjectPrefixKeepsItselfAndCutsTheSubject) {
  const std::string longSubject(71, 'S');
  boundedCopy(settings.subject, longSubject.c_str(), kSubjectLimit);
  struct Case {
    int part, count;
    std::string expected;
  };
  // The subject field holds 71 characters and a NUL. "(#1 / 3) " takes 9 of them and leaves 62 for
  // the subject, "(#100 / 250) " takes 13 and leaves 58. A post of one part gets no prefix and
  // keeps all 71.
  const Case cases[] = {
      {1, 3, "(#1 / 3) " + std::string(62, 'S')},
      {12, 12, "(#12 / 12) " + std::string(60, 'S')},
      {100, 250, "(#100 / 250) " + std::string(58, 'S')},
      {1, 1, std::string(71, 'S')},
  };
  for (const Case& c : cases) {
    build(header, c.part, c.count);
    EXPECT_EQ(subject(), c.expected);
    EXPECT_EQ(header.subject[71], '\0');
  }
  // A subject that fits is neither cut nor padded.
  boundedCopy(settings.subject, "Short", kSubjectLimit);
  build(header, 2, 3);
  EXPECT_EQ(subject(), "(#2 / 3) Short");
}

TEST_F(HeaderTest, SecondBuildLeavesNothingOfTheFirst) {
  boundedCopy(settings.subject, std::string(71, 'x').c_str(), kSubjectLimit);
  boundedCopy(settings.fromName, std::string(35, 'f').c_str(), kNameLimit);
  settings.isNetmail = 1;
  settings.destAddress = {9, 9, 9, 9};
  build(header, 1, 2);

  // Starts from zeros while header still holds the long texts of the first build. Equal results
  // after the same call show that the outcome doesn't depend on what the record held before.
  MessageHeader fresh;
  std::memset(&fresh, 0, sizeof fresh);
  // Also clears the netmail flag and the destination, so both records below are built from the
  // same settings.
  resetSettings();
  boundedCopy(settings.subject, "s", kSubjectLimit);
  build(fresh, 1, 1);
  build(header, 1, 1);
  EXPECT_EQ(std::memcmp(&header, &fresh, sizeof header), 0);
  // Bytes 172 onwards (UTC offset, reply links, UMSGID, FTS date) stay zero.
  const uint8_t* tail = reinterpret_cast<const uint8_t*>(&header) + offsetof(MessageHeader, utcOffset);
  for (size_t i = 0; i < kHeaderRecordSize - offsetof(MessageHeader, utcOffset); i++) EXPECT_EQ(tail[i], 0) << i;
}

TEST_F(HeaderTest, AttributeWordIsTheSettingAtTheTimeOfTheCall) {
  settings.attributes = kAttrLocal | kAttrFileAttached | kAttrCrash | kAttrUpdateRequest;
  // The same stamp serves both parts, so a change in the attribute word can only come from
  // settings.
  const PostStamp post = stampPost(2, startTime, 0);
  buildHeader(header, post, 1);
  EXPECT_EQ(readU32(header.attributes), 0x8112u);
  // Clears bit 0x10 between the parts, taking 0x8112 to 0x8102. The stamp must not freeze the
  // attributes, or the second part would still carry the flag.
  settings.attributes &= ~kAttrFileAttached;
  buildHeader(header, post, 2);
  EXPECT_EQ(readU32(header.attributes), 0x8102u);
}

}  // namespace
