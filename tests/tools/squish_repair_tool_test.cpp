// quillox-area repair on Squish bases posted to by quillox and then damaged
// where a repair once lost messages: the run keeps every message, and where
// it cannot decide it changes nothing, says why and ends with exit 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Stores v least significant byte first, so 0x01020304 becomes 04 03 02 01. It overwrites in place
// and never grows the string, so at + 4 must not pass its end.
void putU32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*bytes)[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
// The inverse of putU32. The cast through uint8_t keeps a byte of 0x80 or more from being
// sign-extended where char is signed.
uint32_t u32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
  return v;
}

struct SquishRepairTool : ::testing::Test {
  ScratchDir dir;
  RunResult area(const std::vector<std::string>& args) { return runProgram(quilloxAreaBinary(), args, dir.path); }
  void makeBase(int messages) {
    ASSERT_EQ(area({"create", "$echo"}).exitCode, 0);
    for (int n = 1; n <= messages; n++) {
      writeFile(dir / "t.txt", "Subj: post " + std::to_string(n) + "\r\n\r\nbody " + std::to_string(n) + "\r\n");
      ASSERT_EQ(runProgram(quilloxBinary(), {"-Tt.txt", "-M$echo", "-A2:240/5", "-Q"}, dir.path).exitCode, 0);
    }
  }
};

TEST_F(SquishRepairTool, ZeroedHeaderAndWrongEndKeepEveryMessage) {
  struct Case {
    const char* what;
    void (*damage)(std::string* sqd, const std::string& sqi);
  };
  // Index records are 12 bytes, so 5 * 12 is the start of the sixth, whose first four bytes give
  // the frame offset of message 6.
  const Case cases[] = {
      {"counts and frame pointers zeroed",
       [](std::string* sqd, const std::string&) {
         for (size_t at : {4, 8, 104, 108, 120}) putU32(sqd, at, 0);
       }},
      {"end_frame at message 6", [](std::string* sqd, const std::string& sqi) { putU32(sqd, 120, u32(sqi, 5 * 12)); }},
  };
  makeBase(8);
  std::string listed = area({"list", "$echo"}).out;
  std::string sqd = readFile(dir / "echo.sqd"), sqi = readFile(dir / "echo.sqi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the undamaged bytes, so the damage of one does not carry into the
    // next.
    std::string broken = sqd;
    c.damage(&broken, sqi);
    writeFile(dir / "echo.sqd", broken);
    RunResult r = area({"--no-backup", "repair", "$echo"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No problems found\n"), std::string::npos) << r.out;
    EXPECT_EQ(area({"list", "$echo"}).out, listed);
    // Stronger than an equal listing: the repair must bring back the very bytes that were there
    // before the damage.
    EXPECT_EQ(readFile(dir / "echo.sqd"), sqd);
    EXPECT_EQ(readFile(dir / "echo.sqi"), sqi);
  }
}

TEST_F(SquishRepairTool, UndecidableDamageChangesNothingAndExits3) {
  makeBase(5);
  std::string sqd = readFile(dir / "echo.sqd"), sqi = readFile(dir / "echo.sqi");
  // A frame header inside message 2's frame, named by index record 3: two
  // message frames over the same bytes.
  uint32_t second = u32(sqi, 12), third = u32(sqi, 24);
  uint32_t inside = second + 28 + 150;
  // Replaces 28 bytes with 28, so the file keeps its length and later frames keep their offsets.
  sqd.replace(inside, 28, sqd.substr(third, 28));
  putU32(&sqi, 24, inside);
  writeFile(dir / "echo.sqd", sqd);
  writeFile(dir / "echo.sqi", sqi);
  RunResult r = area({"repair", "$echo"});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("repair stopped, nothing was changed: "), std::string::npos) << r.out;
  EXPECT_EQ(readFile(dir / "echo.sqd"), sqd);
  EXPECT_EQ(readFile(dir / "echo.sqi"), sqi);
  // Backups were allowed here, so this shows that the repair stops before it copies anything.
  EXPECT_FALSE(fileExists(dir / "echo.sqd.bak"));
}

}  // namespace
