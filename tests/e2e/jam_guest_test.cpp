// A JAM base on a live node is written by other programs too. Whatever they
// left in the fixed header or at the end of the index, a post through the
// built binary keeps every message a .jdx reader sees, under its number, and
// appends after them, or is refused with exit 6 and changes no byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/post_support.h"

namespace {

struct Base {
  std::string jhr, jdt, jdx;
  bool operator==(const Base&) const = default;
};

// A .jdx reader: message BaseMsgNum + k for every whole record k, with the
// subject subfield of the header it points at ("-" for a record that names
// no message).
std::vector<std::string> byIndex(const std::string& base) {
  std::string jhr = readFile(base + ".jhr"), jdx = readFile(base + ".jdx");
  std::vector<std::string> out;
  if (jhr.size() < 1024) return out;
  auto u32 = [](const std::string& s, size_t at) {
    return at + 4 <= s.size() ? readU32(reinterpret_cast<const uint8_t*>(s.data()) + at) : 0xFFFFFFFFu;
  };
  uint32_t baseNum = u32(jhr, 20);
  for (size_t k = 0; k + 8 <= jdx.size(); k += 8) {
    uint32_t at = u32(jdx, k + 4);
    std::string subject = "-";
    if (at != 0xFFFFFFFFu && size_t(at) + 76 <= jhr.size()) {
      size_t p = at + 76, end = p + u32(jhr, at + 8);
      while (p + 8 <= end && end <= jhr.size()) {
        uint32_t id = u32(jhr, p) & 0xFFFF, len = u32(jhr, p + 4);
        if (id == 6) subject = jhr.substr(p + 8, len);
        p += 8 + len;
      }
    }
    out.push_back(std::to_string(baseNum + k / 8) + " " + subject);
  }
  return out;
}

struct JamGuest : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "echo";

  Base files() { return {readFile(base + ".jhr"), readFile(base + ".jdt"), readFile(base + ".jdx")}; }

  RunResult postSubject(const std::string& subject) {
    writeFile(dir / "t.txt", "Subj: " + subject + "\r\n\r\nbody\r\n");
    return runProgram(quilloxBinary(), {"-Tt.txt", "-M!" + base, "-A2:240/5"}, dir.path);
  }

  void SetUp() override {
    Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam | kAreaTypeEchomail);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(closeArea(area).ok());
    for (const char* subject : {"post 1", "post 2", "post 3"}) ASSERT_EQ(postSubject(subject).exitCode, 0);
  }

  void setU32(const std::string& extension, size_t at, uint32_t value) {
    std::string bytes = readFile(base + extension);
    writeU32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
    writeFile(base + extension, bytes);
  }
};

// The reproduction: ActiveMsgs lowered from 3 to 1 (another writer that does
// not keep it, or one killed before its fixed header), then raised to 9.
TEST_F(JamGuest, ActiveMsgsTooLowOrTooHighLosesNothing) {
  setU32(".jhr", 12, 1);
  Base before = files();
  ASSERT_EQ(postSubject("post 4").exitCode, 0);
  EXPECT_EQ(byIndex(base), (std::vector<std::string>{"1 post 1", "2 post 2", "3 post 3", "4 post 4"}));
  Base after = files();
  EXPECT_EQ(after.jhr.substr(1024, before.jhr.size() - 1024), before.jhr.substr(1024)) << "a header changed";
  EXPECT_EQ(after.jdt.substr(0, before.jdt.size()), before.jdt) << "a text changed";
  EXPECT_EQ(after.jdx.substr(0, before.jdx.size()), before.jdx) << "an index record changed";
  // ActiveMsgs counts what we added; it is not ours to recount.
  EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(after.jhr.data()) + 12), 2u);

  setU32(".jhr", 12, 9);
  ASSERT_EQ(postSubject("post 5").exitCode, 0);
  EXPECT_EQ(byIndex(base).size(), 5u);
  EXPECT_EQ(byIndex(base).back(), "5 post 5");
  EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(readFile(base + ".jhr").data()) + 12), 10u);
}

// An index one record short or empty while the .jhr holds the headers: the
// index lost messages, and a post after them would take their numbers (a
// rebuilt index would then keep one message per number). Refused as damage
// with the way back, and no byte changes.
TEST_F(JamGuest, ShortOrEmptyIndexIsRefusedWithoutWriting) {
  for (size_t keep : {size_t(16), size_t(0)}) {
    SCOPED_TRACE(std::to_string(keep / 8) + " index records kept");
    std::string jdx = readFile(base + ".jdx");
    writeFile(base + ".jdx", jdx.substr(0, keep));
    Base before = files();
    RunResult r = postSubject("after " + std::to_string(keep / 8));
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_NE(r.err.find("quillox-area repair"), std::string::npos) << r.err;
    Base after = files();
    EXPECT_EQ(after.jhr, before.jhr);
    EXPECT_EQ(after.jdt, before.jdt);
    EXPECT_EQ(readFile(base + ".jdx"), jdx.substr(0, keep));
    writeFile(base + ".jdx", jdx);  // back to three messages for the next case
  }
}

// Deleted messages are messages with numbers: they keep them, and a post
// goes after them.
TEST_F(JamGuest, DeletedMessagesKeepTheirNumbers) {
  std::string jdx = readFile(base + ".jdx");
  uint32_t second = readU32(reinterpret_cast<const uint8_t*>(jdx.data()) + 12);
  std::string jhr = readFile(base + ".jhr");
  uint8_t* attribute = reinterpret_cast<uint8_t*>(jhr.data()) + second + 52;
  writeU32(attribute, readU32(attribute) | 0x80000000u);
  writeU32(reinterpret_cast<uint8_t*>(jhr.data()) + 12, 2);
  writeFile(base + ".jhr", jhr);
  writeFile(base + ".jdx", jdx + std::string(8, '\xFF'));  // number 4: no message at all
  ASSERT_EQ(postSubject("post 5").exitCode, 0);
  EXPECT_EQ(byIndex(base), (std::vector<std::string>{"1 post 1", "2 post 2", "3 post 3", "4 -", "5 post 5"}));
  RunResult list = runProgram(quilloxAreaBinary(), {"list", "!" + base});
  EXPECT_EQ(list.out.find("\n2\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n5\t"), std::string::npos) << list.out;
  EXPECT_EQ(runProgram(quilloxAreaBinary(), {"check", "!" + base}).out, "No problems found\n");
}

// An index that cannot be read as a file (a FIFO in its place): refused
// before anything is written.
TEST_F(JamGuest, UnreadableIndexIsRefusedWithoutCutting) {
  ASSERT_EQ(unlink((base + ".jdx").c_str()), 0);
  ASSERT_EQ(mkfifo((base + ".jdx").c_str(), 0644), 0);
  std::string jhr = readFile(base + ".jhr"), jdt = readFile(base + ".jdt");
  RunResult r = postSubject("post 4");
  EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
  EXPECT_NE(r.out.find("Error; Message base open failed!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("echo.jdx"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(base + ".jhr"), jhr);
  EXPECT_EQ(readFile(base + ".jdt"), jdt);
}

// Tossers write index CRCs wrong (crashmail on amd64 stores 0x29 for "All"):
// the next post goes through, check notes the CRC and finds no problem, and
// repair sets it right and says so.
TEST_F(JamGuest, WrongToNameCrcIsANoteNotDamage) {
  setU32(".jdx", 0, 0x29);
  Base before = files();
  RunResult r = postSubject("post 4");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  Base after = files();
  EXPECT_EQ(after.jdx.substr(0, before.jdx.size()), before.jdx);
  EXPECT_EQ(after.jhr.substr(1024, before.jhr.size() - 1024), before.jhr.substr(1024));
  RunResult check = runProgram(quilloxAreaBinary(), {"check", "!" + base});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(check.out.find("note: message 1: its index record's to-name CRC 0x00000029 does not match the name"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("No problems found"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("bytes after the last message"), std::string::npos) << check.out;
  RunResult repair = runProgram(quilloxAreaBinary(), {"repair", "!" + base});
  EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("message 1: the to-name CRC of its index record set from the name"), std::string::npos)
      << repair.out;
  EXPECT_EQ(byIndex(base), (std::vector<std::string>{"1 post 1", "2 post 2", "3 post 3", "4 post 4"}));
}

// Repair as a sysop runs it: an index record pointing at the next message's
// header gets its own header back; a .jdt that is no regular file is refused
// at once with no byte changed.
TEST_F(JamGuest, RepairBringsBackAMessageAndRefusesAJdtThatIsNoFile) {
  std::string jdx = readFile(base + ".jdx");
  setU32(".jdx", 4, readU32(reinterpret_cast<const uint8_t*>(jdx.data()) + 12));
  EXPECT_EQ(byIndex(base), (std::vector<std::string>{"1 post 2", "2 post 2", "3 post 3"}));
  RunResult r = runProgram(quilloxAreaBinary(), {"repair", "!" + base});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(byIndex(base), (std::vector<std::string>{"1 post 1", "2 post 2", "3 post 3"}));
  EXPECT_EQ(readFile(base + ".jdx"), jdx);

  Base before = files();
  ASSERT_EQ(unlink((base + ".jdt").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (base + ".jdt").c_str()), 0);
  for (const char* dry : {"--dry-run", ""}) {
    std::vector<std::string> args = {"repair", "!" + base};
    if (*dry) args.insert(args.begin() + 1, dry);
    r = runProgram(quilloxAreaBinary(), args);
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.err.find("echo.jdt"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(base + ".jhr"), before.jhr);
    EXPECT_EQ(readFile(base + ".jdx"), before.jdx);
  }
}

// A new base is dated in local time, as every JAM date is.
TEST(JamNewBase, DateCreatedIsLocalTime) {
  ScratchDir dir;
  for (const char* zone : {"UTC0", "XST-5"}) {
    SCOPED_TRACE(zone);
    std::string base = dir / (std::string("b") + zone[0]);
    time_t before = time(nullptr);
    RunResult r =
        runProgram(quilloxAreaBinary(), {"create", "!" + base}, dir.path, RunSetup{{std::string("TZ=") + zone}, ""});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    uint32_t created = readU32(reinterpret_cast<const uint8_t*>(readFile(base + ".jhr").data()) + 4);
    int64_t shift = zone[0] == 'U' ? 0 : 5 * 3600;
    EXPECT_GE(int64_t(created), int64_t(before) + shift);
    EXPECT_LE(int64_t(created), int64_t(time(nullptr)) + shift);
  }
}

}  // namespace
