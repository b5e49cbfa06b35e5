// Opening Squish bases: names matched without regard to case, creation, and
// refusal of missing, damaged or foreign files; the check finding damage that
// opening does not look for.
#include <gtest/gtest.h>

#include <string>

#include "msgbase/msgbase.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

using namespace squish_fixture;

namespace {

// Three messages as an editor would have written them: frames at 256,
// 256 + 28 + 248 = 532 and 532 + 28 + 245 = 805; end_frame 805 + 28 + 244 = 1077.
HandBase threeMessages() {
  // The text sizes fix the offsets that the tests below write out as plain numbers. Each frame is
  // 28 bytes of frame header, a 238-byte message header, the control text and the body, so message
  // 1 takes 238 + 6 + 4 = 248. Changing a control text or body moves every later frame and
  // end_frame.
  static const HandMessage messages[] = {
      {1, "All", "One", "\x01PID:X", "one\r", 0, 0x0000682C},
      {2, "Sysop", "Two", "", "second\r", 0, 0x007B0A60},
      {3, "All", "Three", "", "third\r", 0, 0x0000682C},
  };
  return handBase(messages, 3, 4);
}

// Reads a little-endian number of up to 8 bytes. The uint8_t cast keeps bytes of 0x80 and above
// from being sign-extended into the higher bits. The caller must keep at + width within the
// string.
uint64_t valueAt(const std::string& bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; i++) v |= uint64_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
  return v;
}

// The scratch directory belongs to one test. install writes upper-case extensions, so each later
// open by base name also relies on the matching without regard to case.
struct SquishOpen : ::testing::Test {
  ScratchDir dir;
  void install(const std::string& name, const HandBase& b) {
    writeFile(dir / (name + ".SQD"), b.sqd);
    writeFile(dir / (name + ".SQI"), b.sqi);
  }
};

TEST_F(SquishOpen, FindsUpperCaseFilesUnderAnyCaseOfTheName) {
  install("NEWS", threeMessages());
  for (const char* name : {"NEWS", "news", "News"}) {
    Area* area = openAreaOrNull((dir / name).c_str(), kAreaOpenExisting, kAreaTypeSquish);
    ASSERT_NE(area, nullptr) << name;
    std::vector<uint32_t> numbers;
    EXPECT_TRUE(listMessages(area, &numbers).ok());
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(closeArea(area).ok());
  }
  // Create mode on an existing base opens it and makes no second pair of files.
  Area* area = openAreaOrNull((dir / "news").c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  // No lockArea here: the post takes the lock itself and closeArea commits it, so the sizes are
  // read only after the close.
  ASSERT_TRUE(post(area, header("All", "Four"), "", "four\r"));
  EXPECT_TRUE(closeArea(area).ok());
  EXPECT_FALSE(fileExists(dir / "news.sqd"));
  EXPECT_FALSE(fileExists(dir / "news.sqi"));
  // Four index records of 12 bytes: the fourth message went into the existing pair.
  EXPECT_EQ(readFile(dir / "NEWS.SQI").size(), 48u);
}

TEST_F(SquishOpen, BackslashesInThePathAreSeparators) {
  install("NEWS", threeMessages());
  // The name is lower case while the files are NEWS.*, so the separator and the case must both be
  // resolved in one open.
  std::string path = dir.path + "\\news";
  Area* area = openAreaOrNull(path.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(closeArea(area).ok());
}

TEST_F(SquishOpen, MissingFilesAreRefusedUnlessCreating) {
  HandBase b = threeMessages();
  EXPECT_EQ(openAreaOrNull((dir / "none").c_str(), kAreaOpenExisting, kAreaTypeSquish), nullptr);
  // Only half of the pair exists here, and only the other half under "index" below; opening needs
  // both.
  writeFile(dir / "only.sqd", b.sqd);
  EXPECT_EQ(openAreaOrNull((dir / "only").c_str(), kAreaOpenExisting, kAreaTypeSquish), nullptr);
  writeFile(dir / "index.sqi", b.sqi);
  EXPECT_EQ(openAreaOrNull((dir / "index").c_str(), kAreaOpenExisting, kAreaTypeSquish), nullptr);
  EXPECT_EQ(openAreaOrNull((dir / "no/such/dir/base").c_str(), kAreaCreate, kAreaTypeSquish), nullptr);
  EXPECT_FALSE(fileExists(dir / "none.sqd"));
  // A .sqd whose index is lost is not passed off as an empty base.
  EXPECT_EQ(openAreaOrNull((dir / "only").c_str(), kAreaCreate, kAreaTypeSquish), nullptr);
  // An index created here would sit beside a .sqd that still holds three messages.
  EXPECT_FALSE(fileExists(dir / "only.sqi"));
}

TEST_F(SquishOpen, CreationCutShortIsCompletedByTheNextCreate) {
  // The explicit length is needed because the first byte is NUL; without it the string would be
  // empty. The bytes 00 01 00 00 start a header whose len is 256.
  writeFile(dir / "half.sqd", std::string("\x00\x01\x00\x00", 4));  // header write cut short
  writeFile(dir / "half.sqi", "");
  EXPECT_EQ(openAreaOrNull((dir / "half").c_str(), kAreaOpenExisting, kAreaTypeSquish), nullptr);
  Area* area = openAreaOrNull((dir / "half").c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(checkArea(area).empty());
  EXPECT_TRUE(closeArea(area).ok());
  // 256 bytes is the base header alone, with no frame after it.
  EXPECT_EQ(readFile(dir / "half.sqd").size(), 256u);
}

// One damage per case, applied to the three-message base; opening must refuse.
struct Damage {
  const char* what;
  bool inIndex;
  // Byte offset from the start of the chosen file. In a frame it is a sum: 805 + 28 + 214 is the
  // third frame, past its frame header, at the umsgid in the message header.
  size_t at;
  uint64_t value;
  int width;
};
// Header fields, the first and last frames and the first and last index records are covered here;
// damage to the middle message is left to checkFinds.
const Damage openRefuses[] = {
    {"len 255", false, 0, 255, 2},
    {"sz_sqhdr 27", false, 130, 27, 2},
    {"high_msg differs", false, 8, 2, 4},
    {"end_frame beyond the file", false, 120, 5000, 4},
    {"end_frame inside the header", false, 120, 100, 4},
    {"uid 0", false, 20, 0, 4},
    {"begin_frame 0 with messages", false, 104, 0, 4},
    {"last_frame not the last message", false, 108, 532, 4},
    {"num_msg beyond the index", false, 4, 4, 4},
    {"free chain half set", false, 112, 256, 4},
    {"last frame id", false, 805, 0x12345678, 4},
    {"last frame links back into the base", false, 805 + 4, 256, 4},
    {"first frame has a prev link", false, 256 + 8, 532, 4},
    {"last frame type free", false, 805 + 24, 1, 2},
    {"last frame msg_length beyond frame_length", false, 805 + 16, 300, 4},
    {"last header record umsgid", false, 805 + 28 + 214, 7, 4},
    {"last index record offset", true, 24, 532, 4},
    {"last index umsgid at uid", true, 28, 4, 4},
    {"first index record offset", true, 0, 532, 4},
};

TEST_F(SquishOpen, DamagedOrForeignBasesAreRefused) {
  for (const Damage& d : openRefuses) {
    HandBase b = threeMessages();
    std::string& target = d.inIndex ? b.sqi : b.sqd;
    // A value equal to what the base already holds would leave it sound and test nothing, so a
    // change to threeMessages that makes a case idle fails here.
    ASSERT_NE(valueAt(target, d.at, d.width), d.value) << d.what << " changes nothing";
    putLe(target, d.at, d.value, d.width);
    // The description doubles as the file name, so it must hold no slash or backslash.
    install(d.what, b);
    EXPECT_EQ(openAreaOrNull((dir / d.what).c_str(), kAreaOpenExisting, kAreaTypeSquish), nullptr) << d.what;
  }
  HandBase b = threeMessages();
  // 30 bytes are two and a half index records, while the header counts three messages.
  b.sqi.resize(30);
  install("short index", b);
  EXPECT_EQ(openAreaOrNull((dir / "short index").c_str(), kAreaOpenExisting, kAreaTypeSquish), nullptr);
  // Longer than the 256-byte header, so unlike half.sqd above it cannot pass for a header cut
  // short, and create mode must refuse it too.
  writeFile(dir / "text.sqd", std::string(300, 'x'));
  writeFile(dir / "text.sqi", "");
  EXPECT_EQ(openAreaOrNull((dir / "text").c_str(), kAreaOpenExisting, kAreaTypeSquish), nullptr);
  EXPECT_EQ(openAreaOrNull((dir / "text").c_str(), kAreaCreate, kAreaTypeSquish), nullptr);
}

// Damage in the middle of a base, which only the full check walks.
const Damage checkFinds[] = {
    {"middle frame prev link", false, 532 + 8, 0, 4},        {"middle frame id", false, 532, 0, 4},
    {"middle frame ctrl_length", false, 532 + 20, 10, 4},    {"middle frame length", false, 532 + 12, 100, 4},
    {"middle index offset", true, 12 + 0, 805, 4},           {"middle index umsgid repeats", true, 12 + 4, 1, 4},
    {"middle index hash", true, 12 + 8, 0x682C, 4},          {"middle header umsgid", false, 532 + 28 + 214, 9, 4},
    {"first frame next link skips", false, 256 + 4, 805, 4},
};

TEST_F(SquishOpen, CheckFindsDamageInsideTheBase) {
  for (const Damage& d : checkFinds) {
    HandBase b = threeMessages();
    std::string& target = d.inIndex ? b.sqi : b.sqd;
    ASSERT_NE(valueAt(target, d.at, d.width), d.value) << d.what << " changes nothing";
    putLe(target, d.at, d.value, d.width);
    install(d.what, b);
    Area* area = openAreaOrNull((dir / d.what).c_str(), kAreaOpenExisting, kAreaTypeSquish);
    // Opening must succeed: a case refused here belongs in openRefuses.
    ASSERT_NE(area, nullptr) << d.what;
    EXPECT_FALSE(checkArea(area).empty()) << d.what;
    EXPECT_TRUE(closeArea(area).ok());
  }
  // The undamaged base is the control: without it, a check that complained about everything would
  // pass the loop above.
  install("sound", threeMessages());
  Area* area = openAreaOrNull((dir / "sound").c_str(), kAreaOpenExisting, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(checkArea(area), std::vector<std::string>{});
  EXPECT_TRUE(closeArea(area).ok());
}

// What an append that never committed leaves behind is not damage.
TEST_F(SquishOpen, UncommittedLeftoversPassTheCheckAndAreCutByTheNextAppend) {
  HandBase b = threeMessages();
  b.sqd += std::string(100, 'z');                 // half a frame beyond end_frame
  // 1077 is end_frame itself, and this link is accepted; openRefuses has the same field pointing
  // back to 256, which is refused.
  putLe(b.sqd, 805 + 4, 1077, 4);                 // last frame linked to it
  // The first six of twelve bytes: offset 0x0435 = 1077, then the start of umsgid 4.
  b.sqi += std::string("\x35\x04\0\0\x04\0", 6);  // half an index record
  install("torn", b);
  Area* area = openAreaOrNull((dir / "torn").c_str(), kAreaOpenExisting, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(checkArea(area), std::vector<std::string>{});
  ASSERT_TRUE(lockArea(area).ok());
  ASSERT_TRUE(post(area, header("All", "Four"), "", "4\r"));
  // Checked again while the lock is held and before closeArea.
  EXPECT_EQ(checkArea(area), std::vector<std::string>{});
  EXPECT_TRUE(closeArea(area).ok());
  // The new frame starts at the old end_frame, 1077, and its message is 238 + 2 bytes. Had the 100
  // stray bytes been kept in front of it, the file would be 1445 long, not 1345.
  EXPECT_EQ(readFile(dir / "torn.SQD").size(), 1077u + 28 + 240);
  // 36 + 12; with the torn six bytes kept it would be 54, and the new record would be misaligned.
  EXPECT_EQ(readFile(dir / "torn.SQI").size(), 48u);
}

}  // namespace
