// Damaged JAM bases are refused before the first append of a run, as Squish
// bases are. Each case is a base of three messages written by the library
// with one thing changed, the way another program or a disk could leave it.
// The lock must refuse the base (code corrupt, the reason naming the file),
// a post must change no byte, and check must agree that the base is damaged.
// In a base this small every message lies within the end of the index that
// an append verifies; further back, only check looks.
#include <gtest/gtest.h>

#include <string>

#include "msgbase/msgbase.h"
#include "tests/support/area_reading.h"
#include "tests/support/jam_files.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

namespace {

using Files = JamFiles;

void putU32(std::string& bytes, size_t at, uint32_t v) { writeU32(reinterpret_cast<uint8_t*>(bytes.data()) + at, v); }
uint32_t u32(const std::string& bytes, size_t at) {
  return readU32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// Header offset of message k (0-based) as its index record says.
uint32_t headerOf(const Files& f, int k) { return u32(f.jdx, size_t(k) * 8 + 4); }

struct Damage {
  const char* what;
  void (*apply)(Files& f);
};

const Damage damages[] = {
    {"index record past the .jhr", [](Files& f) { putU32(f.jdx, 20, uint32_t(f.jhr.size() + 100)); }},
    {"index record into the middle of a header", [](Files& f) { putU32(f.jdx, 20, headerOf(f, 2) + 10); }},
    {"index record at another message's header", [](Files& f) { putU32(f.jdx, 20, headerOf(f, 1)); }},
    {"index record at the fixed header", [](Files& f) { putU32(f.jdx, 20, 0); }},
    {"index record of the first message inside the fixed header", [](Files& f) { putU32(f.jdx, 4, 100); }},
    {"header signature zeroed", [](Files& f) { putU32(f.jhr, headerOf(f, 2), 0); }},
    {"TxtOffset past the .jdt", [](Files& f) { putU32(f.jhr, headerOf(f, 2) + 60, uint32_t(f.jdt.size() + 1)); }},
    {"TxtLen past the .jdt", [](Files& f) { putU32(f.jhr, headerOf(f, 2) + 64, 100000); }},
    {"SubfieldLen ends inside a subfield", [](Files& f) { putU32(f.jhr, headerOf(f, 2) + 8, 12); }},
    {"SubfieldLen huge", [](Files& f) { putU32(f.jhr, headerOf(f, 2) + 8, 0x7FFFFFFF); }},
    {"subfield longer than SubfieldLen", [](Files& f) { putU32(f.jhr, headerOf(f, 2) + 76 + 4, 5000); }},
    {"MessageNumber of another message", [](Files& f) { putU32(f.jhr, headerOf(f, 2) + 48, 2); }},
    {"revision 2", [](Files& f) { f.jhr[headerOf(f, 2) + 4] = 2; }},
    {"short .jdt", [](Files& f) { f.jdt.resize(f.jdt.size() - 3); }},
    {"short .jhr", [](Files& f) { f.jhr.resize(f.jhr.size() - 3); }},
    {"damage in the first message", [](Files& f) { putU32(f.jhr, headerOf(f, 0), 0); }},
    {"fixed header signature zeroed", [](Files& f) { putU32(f.jhr, 0, 0); }},
    {"BaseMsgNum 0", [](Files& f) { putU32(f.jhr, 20, 0); }},
    {"index ends in a partial record", [](Files& f) { f.jdx += "\x01\x02\x03"; }},
};

struct JamDamage : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "area";

  Files files() { return readJamFiles(base); }
  void write(const Files& f) { writeJamFiles(base, f); }

  void SetUp() override {
    Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
    ASSERT_NE(area, nullptr);
    for (const char* to : {"All", "Sysop", "All"})
      ASSERT_TRUE(post(area, header(to, "subject"), "\x01MSGID: 2:240/5 1", "text\r"));
    ASSERT_TRUE(closeArea(area).ok());
  }
};

TEST_F(JamDamage, EachDamageIsRefusedBeforeAnythingIsWritten) {
  Files good = files();
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Files damaged = good;
    damage.apply(damaged);
    write(damaged);

    ReadBack read = readBack(base, kAreaTypeJam);
    EXPECT_TRUE(!read.opened || !read.problems.empty()) << "check finds nothing";

    Area* area = nullptr;
    Status status = openArea(base.c_str(), kAreaOpenExisting, kAreaTypeJam, &area);
    if (status.ok()) {
      status = lockArea(area);
      if (status.ok()) {
        EXPECT_TRUE(post(area, header("All", "new"), "", "new\r"));
        status = closeArea(area);
        area = nullptr;
      }
      if (area) {
        EXPECT_TRUE(closeArea(area).ok());
      }
    }
    EXPECT_EQ(status.code, StatusCode::corrupt) << status.reason;
    EXPECT_NE(status.reason.find(base), std::string::npos) << status.reason;
    EXPECT_TRUE(files() == damaged) << "the refused post changed the files";
  }
  write(good);
  EXPECT_EQ(readBack(base, kAreaTypeJam).problems, std::vector<std::string>{});
}

// A message past the end that an append verifies may be damaged: check
// reports it, and a post goes after it without touching it.
TEST_F(JamDamage, DamageBeforeTheVerifiedEndIsLeftToCheck) {
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
  ASSERT_NE(area, nullptr);
  for (int i = 0; i < 20; i++) ASSERT_TRUE(post(area, header("All", "more"), "", "x\r"));
  ASSERT_TRUE(closeArea(area).ok());
  Files f = files();
  putU32(f.jhr, headerOf(f, 0), 0);
  write(f);
  EXPECT_FALSE(readBack(base, kAreaTypeJam).problems.empty());
  area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(lockArea(area).ok());
  EXPECT_TRUE(post(area, header("All", "last"), "", "x\r"));
  EXPECT_TRUE(closeArea(area).ok());
  Files after = files();
  EXPECT_EQ(after.jhr.substr(1024, f.jhr.size() - 1024), f.jhr.substr(1024));
  EXPECT_EQ(after.jdx.substr(0, f.jdx.size()), f.jdx);
}

// Fields only readers' searches use may be wrong as some tossers write them
// (crashmail on amd64: to-name CRCs like 0x29). A post goes through and
// changes no old byte but the fixed header's counters; check counts right,
// names a note for each such field, and finds no problem.
TEST_F(JamDamage, ReadersFieldsWrittenWrongNeverBlockAPost) {
  struct Quirk {
    const char* what;
    void (*apply)(Files& f);
    const char* note;
  };
  const Quirk quirks[] = {
      {"to-name CRC of message 1", [](Files& f) { putU32(f.jdx, 0, 0x29); },
       "message 1: its index record's to-name CRC 0x00000029 does not match the name"},
      {"to-name CRC of the last message", [](Files& f) { putU32(f.jdx, 16, 0x8A65C946); },
       "message 3: its index record's to-name CRC 0x8A65C946 does not match the name"},
      {"MSGID CRC of the last message", [](Files& f) { putU32(f.jhr, headerOf(f, 2) + 16, 0xA9); },
       "message 3: its header's MSGID CRC 0x000000A9 does not match the MSGID"},
      {"the password CRC", [](Files& f) { putU32(f.jhr, 16, 0x12345678); }, ""},
  };
  Files good = files();
  for (const Quirk& quirk : quirks) {
    SCOPED_TRACE(quirk.what);
    Files f = good;
    quirk.apply(f);
    write(f);
    Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(checkArea(area), std::vector<std::string>{});
    std::vector<std::string> notes = areaNotes(area);
    if (*quirk.note) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].rfind(quirk.note, 0), 0u) << notes[0];
    } else {
      EXPECT_EQ(notes, std::vector<std::string>{});
    }
    ASSERT_TRUE(lockArea(area).ok());
    EXPECT_TRUE(post(area, header("All", "new"), "", "new\r"));
    ASSERT_TRUE(closeArea(area).ok());
    Files after = files();
    EXPECT_EQ(after.jhr.substr(16, 1024 - 16), f.jhr.substr(16, 1024 - 16));
    EXPECT_EQ(after.jhr.substr(1024, f.jhr.size() - 1024), f.jhr.substr(1024));
    EXPECT_EQ(after.jdx.substr(0, f.jdx.size()), f.jdx);
    EXPECT_EQ(after.jdt.substr(0, f.jdt.size()), f.jdt);
    EXPECT_EQ(readBack(base, kAreaTypeJam).messages.size(), 4u);
  }
}

}  // namespace
