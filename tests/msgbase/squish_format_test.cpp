// Squish bytes on disk: what a fresh base and each append write, compared
// with bytes worked out by hand; the index hash; reading bases written by
// other programs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msgbase/msgbase.h"
#include "msgbase/squish_records.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

using namespace squish;

using namespace squish_fixture;

namespace {

std::string bytes(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// Expected 256-byte base header from its hand-written first 132 bytes.
std::string baseHeader(const uint8_t (&prefix)[132]) {
  std::string out = bytes(prefix, sizeof prefix);
  out.resize(256, '\0');
  return out;
}

struct SquishBytes : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "News";
  std::string sqd() { return readFile(base + ".sqd"); }
  std::string sqi() { return readFile(base + ".sqi"); }
};

TEST_F(SquishBytes, CreateWritesAnEmptyBaseWithLowerCaseExtensions) {
  Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(closeArea(area).ok());
  EXPECT_TRUE(fileExists(dir / "News.sqd"));
  EXPECT_TRUE(fileExists(dir / "News.sqi"));
  EXPECT_BYTES(baseHeader(freshBaseHeader), sqd());
  EXPECT_EQ(sqi(), "");
}

TEST_F(SquishBytes, FirstAndSecondAppendWriteTheHandWorkedBytes) {
  Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(lockArea(area).ok());
  MessageHeader first = header("All", "Hello", 0x00000101);  // PRIVATE, LOCAL
  ASSERT_TRUE(post(area, first, firstControl, firstText));
  // Staged only: the header still says what it said before.
  EXPECT_BYTES(baseHeader(freshBaseHeader), sqd().substr(0, 256));
  EXPECT_TRUE(closeArea(area).ok());  // the commit

  std::string one = sqd();
  ASSERT_EQ(one.size(), 552u);
  EXPECT_BYTES(baseHeader(oneMessageBaseHeader), one.substr(0, 256));
  EXPECT_BYTES(bytes(firstFrameAlone, 28), one.substr(256, 28));
  // The header record as given, with UMSGID set in attr and umsgid 1.
  std::string record = bytes(reinterpret_cast<const uint8_t*>(&first), 238);
  record[2] = 0x02;                         // attr 0x00020101
  record.replace(214, 4, "\x01\0\0\0", 4);  // umsgid 1
  EXPECT_BYTES(record, one.substr(284, 238));
  EXPECT_EQ(one.substr(522), std::string(firstControl) + firstText);  // no NULs stored
  EXPECT_BYTES(bytes(twoMessageIndex, 12), sqi());

  area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(lockArea(area).ok());
  ASSERT_TRUE(post(area, header("Sysop", "Second"), "", secondText));
  EXPECT_TRUE(closeArea(area).ok());

  std::string two = sqd();
  ASSERT_EQ(two.size(), 821u);
  EXPECT_BYTES(baseHeader(twoMessageBaseHeader), two.substr(0, 256));
  EXPECT_BYTES(bytes(firstFrameLinked, 28), two.substr(256, 28));
  EXPECT_EQ(two.substr(284, 268), one.substr(284, 268));  // message 1 otherwise untouched
  EXPECT_BYTES(bytes(secondFrame, 28), two.substr(552, 28));
  EXPECT_EQ(two.substr(580 + 214, 4), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(two.substr(580 + 238), secondText);
  EXPECT_BYTES(bytes(twoMessageIndex, 24), sqi());
}

TEST_F(SquishBytes, AttributeWordStandsAsGivenPlusUmsgidBit) {
  Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  for (uint32_t attr : {0x00000000u, 0x00010180u, 0xFFFDFFFFu}) {
    ASSERT_TRUE(post(area, header("All", "a", attr), "", "x\r"));
    StoredMessage m;
    std::vector<uint32_t> numbers;
    ASSERT_TRUE(listMessages(area, &numbers).ok());
    ASSERT_TRUE(readMessage(area, numbers.back(), &m).ok());
    EXPECT_EQ(readU32(m.header.attributes), attr | 0x00020000u) << std::hex << attr;
  }
  EXPECT_TRUE(checkArea(area).empty());
  EXPECT_TRUE(closeArea(area).ok());
}

// Hash vectors worked out by hand with the OR form and A-Z folding.
struct HashCase {
  const char* name;
  uint32_t hash;
};
const HashCase hashCases[] = {
    {"All", 0x0000682C},
    {"ALL", 0x0000682C},
    {"Sysop", 0x007B0A60},
    {"sYsOp", 0x007B0A60},
    {"Fidonet Robot Poster", 0x6FF7FEE2},
    {"J\xF6rg", 0x00079D87},  // 0xF6 added as 246, not sign-extended
    {"\xC4", 0x000000C4},     // high-bit bytes are not folded
    {"", 0x00000000},
};

TEST(SquishHash, NamesHashAsWorkedOutByHand) {
  for (const HashCase& c : hashCases) EXPECT_EQ(squishNameHash(c.name, 36), c.hash) << c.name;
}

TEST(SquishHash, NameStopsAtTheFieldEndWithoutNul) {
  char to[36];
  std::memset(to, 'a', sizeof to);
  std::string whole(36, 'a');
  EXPECT_EQ(squishNameHash(to, sizeof to), squishNameHash(whole.c_str(), 100));
}

TEST_F(SquishBytes, IndexRecordsCarryTheHashAndTheReadBit) {
  Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  for (const HashCase& c : hashCases) ASSERT_TRUE(post(area, header(c.name, "h"), "", "t\r"));
  ASSERT_TRUE(post(area, header("All", "read", 0x00000104), "", "t\r"));  // READ
  EXPECT_TRUE(closeArea(area).ok());
  std::string index = sqi();
  size_t n = sizeof hashCases / sizeof hashCases[0];
  ASSERT_EQ(index.size(), (n + 1) * 12);
  for (size_t i = 0; i < n; i++)
    EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(index.data()) + i * 12 + 8), hashCases[i].hash)
        << hashCases[i].name;
  EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(index.data()) + n * 12 + 8), 0x8000682Cu);
}

// A base laid out the way an editor writes it: NUL stored and counted at the
// end of control block and text, slack after the message, UMSGIDs with gaps.
TEST_F(SquishBytes, ReadsAndAppendsToABaseWithStoredNulsAndSlack) {
  HandMessage messages[] = {
      {5, "All", "First", std::string("\x01MSGID: 1:2/3 1\0", 16), std::string("Body one\r\0", 10), 20, 0x0000682C},
      {9, "Sysop", "Second", "", std::string("Body two\r", 9), 0, 0x007B0A60},
  };
  HandBase hand = handBase(messages, 2, 12);
  writeFile(base + ".sqd", hand.sqd);
  writeFile(base + ".sqi", hand.sqi);
  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(checkArea(area), std::vector<std::string>{});
  StoredMessage m;
  ASSERT_TRUE(readMessage(area, 1, &m).ok());
  EXPECT_EQ(m.umsgid, 5u);
  EXPECT_EQ(m.control, "\x01MSGID: 1:2/3 1");
  EXPECT_EQ(m.text, "Body one\r");
  EXPECT_STREQ(m.header.subject, "First");
  ASSERT_TRUE(readMessage(area, 2, &m).ok());
  EXPECT_EQ(m.control, "");
  EXPECT_EQ(m.text, "Body two\r");
  EXPECT_FALSE(readMessage(area, 3, &m).ok());
  EXPECT_FALSE(readMessage(area, 0, &m).ok());

  ASSERT_TRUE(post(area, header("All", "Third"), "", "Body three\r"));
  ASSERT_TRUE(readMessage(area, 3, &m).ok());
  EXPECT_EQ(m.umsgid, 12u);  // the base's uid, not a count
  EXPECT_EQ(m.text, "Body three\r");
  EXPECT_EQ(checkArea(area), std::vector<std::string>{});
  EXPECT_TRUE(closeArea(area).ok());
  std::string data = sqd();
  EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(data.data()) + 20), 13u);           // uid
  EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(data.data()) + 120), data.size());  // end_frame
}

// 0xFFFFFFFF is no UMSGID: a base whose uid reached it takes no more posts.
TEST_F(SquishBytes, ExhaustedUidRefusesTheAppendAndChangesNothing) {
  HandMessage one[] = {{7, "All", "last", "", "x\r", 0, 0x0000682C}};
  HandBase hand = handBase(one, 1, 0xFFFFFFFF);
  writeFile(base + ".sqd", hand.sqd);
  writeFile(base + ".sqi", hand.sqi);
  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_FALSE(post(area, header("All", "one too many"), "", "y\r"));
  EXPECT_EQ(closeArea(area).code, StatusCode::invalid);  // the refusal, reported again
  EXPECT_EQ(sqd(), hand.sqd);
  EXPECT_EQ(sqi(), hand.sqi);
}

// Deleted messages sit on the free chain, one of them physically last; new
// messages still go to end_frame and the free frames stay as they are.
TEST_F(SquishBytes, BaseWithFreeFramesReadsAndTakesAppends) {
  HandMessage messages[] = {
      {0, "Gone", "deleted first", "", "old\r", 0, 0},  {3, "All", "kept", "", "kept\r", 4, 0x0000682C},
      {0, "Gone", "deleted middle", "", "old\r", 0, 0}, {4, "Sysop", "kept too", "", "also kept\r", 0, 0x007B0A60},
      {0, "Gone", "deleted last", "", "old\r", 0, 0},
  };
  HandBase hand = handBase(messages, 5, 7);
  writeFile(base + ".sqd", hand.sqd);
  writeFile(base + ".sqi", hand.sqi);
  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(checkArea(area), std::vector<std::string>{});
  ASSERT_TRUE(post(area, header("All", "new"), "", "new\r"));
  EXPECT_EQ(checkArea(area), std::vector<std::string>{});
  std::vector<uint32_t> numbers;
  ASSERT_TRUE(listMessages(area, &numbers).ok());
  ASSERT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3}));
  std::vector<std::string> subjects;
  for (uint32_t n : numbers) {
    StoredMessage m;
    ASSERT_TRUE(readMessage(area, n, &m).ok());
    subjects.push_back(m.header.subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"kept", "kept too", "new"}));
  EXPECT_TRUE(closeArea(area).ok());
  std::string data = sqd();
  EXPECT_EQ(data.substr(0, hand.sqd.size()).substr(112, 8), hand.sqd.substr(112, 8));  // free chain
  EXPECT_EQ(data.size(), hand.sqd.size() + 28 + 242);

  // A free chain that does not end where last_free says is damage.
  std::string broken = hand.sqd;
  putLe(broken, 116, 256, 4);
  writeFile(base + ".sqd", broken);
  writeFile(base + ".sqi", hand.sqi);
  area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_FALSE(checkArea(area).empty());
  EXPECT_TRUE(closeArea(area).ok());
}

}  // namespace
