// Damaged Squish bases are refused before the first append of a run. Each
// fixture is a hand-made base of three messages and one free frame with one
// field changed; the failure model is a base that some other program (or a
// disk) left inconsistent in a way the quick open checks cannot see. The
// base must be refused under the lock, a post must write nothing, and the
// full check must agree that the base is damaged.
#include <gtest/gtest.h>

#include <string>

#include "msgbase/msgbase.h"
#include "platform/fault_plan.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

using namespace squish_fixture;

namespace {

// Frames in file order: message 1, a deleted message (the free chain),
// message 2, message 3.
HandBase base() {
  static const HandMessage messages[] = {
      {1, "All", "One", "", "one\r", 0, 0x0000682C},
      {0, "All", "Gone", "", "gone\r", 0, 0},
      {2, "Sysop", "Two", "", "second\r", 0, 0x007B0A60},
      {3, "All", "Three", "", "third\r", 0, 0x0000682C},
  };
  return handBase(messages, 4, 4);
}

uint32_t u32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
  return v;
}

// Where the frames are, read from the fixture's own header and index.
struct Layout {
  uint32_t first, middle, last, freed;
};
Layout layoutOf(const HandBase& b) {
  return {u32At(b.sqi, 0), u32At(b.sqi, 12), u32At(b.sqi, 24), u32At(b.sqd, 112)};
}

enum Field { kNext = 4, kPrev = 8, kType = 24 };

struct Damage {
  const char* what;
  void (*apply)(HandBase& b, const Layout& at);
};

const Damage damages[] = {
    {"middle frame links back to the first (a loop)",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kNext, at.first, 4); }},
    {"middle frame links to a frame that does not name it",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kNext, at.freed, 4); }},
    {"first frame skips the middle one",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.first + kNext, at.last, 4); }},
    {"middle frame prev link",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kPrev, 0, 4); }},
    {"middle frame marked in update",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kType, 3, 2); }},
    {"middle index record points at the free frame",
     [](HandBase& b, const Layout& at) { putLe(b.sqi, 12, at.freed, 4); }},
    {"middle index umsgid repeats",
     [](HandBase& b, const Layout&) { putLe(b.sqi, 16, 1, 4); }},
    {"free_frame names a message frame",
     [](HandBase& b, const Layout& at) {
       putLe(b.sqd, 112, at.middle, 4);
       putLe(b.sqd, 116, at.middle, 4);
     }},
    {"free frame typed as a message",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.freed + kType, 0, 2); }},
    {"free chain loops onto itself",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.freed + kNext, at.freed, 4); }},
    {"free chain ends before last_free",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, 116, at.middle, 4); }},
};

struct SquishVerify : ::testing::Test {
  ScratchDir dir;
  void TearDown() override { faultPlan = FaultPlan{}; }

  std::string install(const std::string& name, const HandBase& b) {
    writeFile(dir / (name + ".sqd"), b.sqd);
    writeFile(dir / (name + ".sqi"), b.sqi);
    return dir / name;
  }
  std::string bytesOf(const std::string& path) { return readFile(path + ".sqd") + readFile(path + ".sqi"); }

  // Opens, locks and posts one message the way a run does. Returns the first
  // refusal (ok when the post went through).
  Status postOne(const std::string& path) {
    Area* area = nullptr;
    Status status = openArea(path.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area);
    if (!status) return status;
    status = lockArea(area);
    if (status && !post(area, header("All", "New"), "", "new\r")) status = failure(StatusCode::ioError, "", "post");
    Status closed = closeArea(area);
    return status ? closed : status;
  }
};

TEST_F(SquishVerify, SoundBaseTakesTheAppend) {
  std::string path = install("sound", base());
  ASSERT_TRUE(postOne(path));
  ReadBack read = readBack(path, kAreaTypeSquish);
  EXPECT_EQ(read.messages.size(), 4u);
  EXPECT_EQ(read.problems, std::vector<std::string>{});
}

TEST_F(SquishVerify, DamagedBasesAreRefusedWithTheirBytesUnchanged) {
  for (const Damage& d : damages) {
    HandBase b = base();
    HandBase before = b;
    d.apply(b, layoutOf(b));
    ASSERT_TRUE(b.sqd != before.sqd || b.sqi != before.sqi) << d.what << " changes nothing";
    std::string path = install(d.what, b);
    std::string bytes = bytesOf(path);

    Status status = postOne(path);
    EXPECT_EQ(status.code, StatusCode::corrupt) << d.what << ": " << status.reason;
    EXPECT_NE(status.reason.find(path + ".sqd: "), std::string::npos) << status.reason;
    EXPECT_EQ(bytesOf(path), bytes) << d.what;
    EXPECT_FALSE(readBack(path, kAreaTypeSquish).problems.empty()) << d.what << ": the check disagrees";
  }
}

// A chain that stops before a frame that names its predecessor, where the
// index goes on, is what a committed post leaves when the crash came before
// its chain links were stored: the check notes it, the lock completes the
// link and the post goes after it.
TEST_F(SquishVerify, ChainStoppingAtACommittedPostIsCompleted) {
  HandBase b = base();
  putLe(b.sqd, layoutOf(b).middle + kNext, 0, 4);
  std::string path = install("unlinked", b);
  Area* area = nullptr;
  ASSERT_TRUE(openArea(path.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area));
  EXPECT_EQ(checkArea(area), std::vector<std::string>{});
  std::vector<std::string> notes = areaNotes(area);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("a committed post whose links the next lock completes"), std::string::npos) << notes[0];
  EXPECT_TRUE(closeArea(area).ok());
  ASSERT_TRUE(postOne(path));
  ReadBack read = readBack(path, kAreaTypeSquish);
  EXPECT_EQ(read.messages.size(), 4u);
  EXPECT_EQ(read.problems, std::vector<std::string>{});
  ASSERT_TRUE(openArea(path.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area));
  EXPECT_EQ(areaNotes(area), std::vector<std::string>{});
  EXPECT_TRUE(closeArea(area).ok());
}

// An index that cannot be written beside a data file that can: refused before
// the frame and the link are written, not after.
TEST_F(SquishVerify, IndexOpenedReadOnlyIsRefusedBeforeAnyWrite) {
  std::string path = install("readonly", base());
  std::string bytes = bytesOf(path);
  // The second open is the index for writing; it fails as on a read-only file
  // system, and the base is opened with a read-only index.
  faultPlan = FaultPlan{.failAt = 2, .calls = kFaultOpen, .error = EROFS};
  Status status = postOne(path);
  faultPlan = FaultPlan{};
  EXPECT_EQ(status.code, StatusCode::invalid);
  EXPECT_EQ(status.reason, path + ".sqi: cannot be opened for writing; nothing was written");
  EXPECT_EQ(bytesOf(path), bytes);
}

}  // namespace
