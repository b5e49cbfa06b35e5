// quillox-area repair run as a sysop would: the lines it prints, the copies
// it makes, its exit codes, and quillox posting again into a base it
// refused before the repair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

RunResult areaTool(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(quilloxAreaBinary(), args, cwd);
}

void putU32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*bytes)[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

struct RepairTool : ::testing::Test {
  ScratchDir dir;
  RunResult post(const std::string& area, int n) {
    std::string text = "t" + std::to_string(n) + ".txt";
    writeFile(dir / text, "Subj: post " + std::to_string(n) + "\r\n\r\nbody " + std::to_string(n) + "\r\n");
    return runProgram(quilloxBinary(), {"-T" + text, "-M" + area, "-A2:240/5", "-Q"}, dir.path);
  }
  void makeArea(const std::string& area, int messages) {
    ASSERT_EQ(areaTool({"create", area}, dir.path).exitCode, 0);
    for (int n = 1; n <= messages; n++) ASSERT_EQ(post(area, n).exitCode, 0);
  }
};

// The refusal names the way back; the repair prints its actions in plain
// words, then the check; quillox posts again and nothing was lost.
TEST_F(RepairTool, RefusedSquishBaseIsRepairedAndPostedTo) {
  makeArea("$s/echo", 3);
  std::string listed = areaTool({"list", "$s/echo"}, dir.path).out;
  std::string sqd = readFile(dir / "s/echo.sqd"), sqi = readFile(dir / "s/echo.sqi");
  putU32(&sqi, 28, 2);  // the last index record repeats the second UMSGID, where a post numbers on
  writeFile(dir / "s/echo.sqi", sqi);

  RunResult refused = post("$s/echo", 4);
  EXPECT_EQ(refused.exitCode, 6);
  EXPECT_NE(refused.err.find("\"quillox-area repair $s/echo\" can fix it"), std::string::npos) << refused.err;

  RunResult dry = areaTool({"--dry-run", "repair", "$s/echo"}, dir.path);
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_EQ(readFile(dir / "s/echo.sqi"), sqi);
  EXPECT_NE(dry.out.find("Dry run: nothing was changed\n"), std::string::npos);

  RunResult r = areaTool({"repair", "$s/echo"}, dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "copied s/echo.sqi -> s/echo.sqi.bak\n"
            "index did not match the messages; rebuilt from the message chain: 3 messages\n"
            "No problems found\n");
  EXPECT_EQ(readFile(dir / "s/echo.sqi.bak"), sqi);
  EXPECT_EQ(areaTool({"list", "$s/echo"}, dir.path).out, listed);
  EXPECT_EQ(post("$s/echo", 4).exitCode, 0);
  EXPECT_EQ(areaTool({"check", "$s/echo"}, dir.path).exitCode, 0);

  r = areaTool({"repair", "$s/echo"}, dir.path);
  EXPECT_EQ(r.out, "Nothing to repair\nNo problems found\n");
}

TEST_F(RepairTool, LostJamIndexIsRebuilt) {
  makeArea("!j/echo", 3);
  std::string listed = areaTool({"list", "!j/echo"}, dir.path).out;
  std::string jdx = readFile(dir / "j/echo.jdx");
  ASSERT_TRUE(removeFile(dir / "j/echo.jdx"));
  RunResult r = areaTool({"--no-backup", "repair", "!j/echo"}, dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "index was lost; rebuilt from the message headers: 3 messages\n"
            "change counter raised so that readers look again\n"
            "No problems found\n");
  EXPECT_EQ(readFile(dir / "j/echo.jdx"), jdx);
  EXPECT_FALSE(fileExists(dir / "j/echo.jhr.bak"));
  EXPECT_EQ(areaTool({"list", "!j/echo"}, dir.path).out, listed);
  EXPECT_EQ(post("!j/echo", 4).exitCode, 0);
}

// *.MSG: an old temporary file goes, a new one may still be written and
// stays; a FIFO, a directory and a number no message can have are named and
// left alone.
TEST_F(RepairTool, MsgDirectoryLeftoversAndStrangers) {
  makeDirs(dir / "m");
  writeFile(dir / "m/2.msg", std::string(190, '\0') + "x");
  writeFile(dir / "m/quillox-1.tmp", "old");
  writeFile(dir / "m/quillox-2.tmp", "new");
  struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(utime((dir / "m/quillox-1.tmp").c_str(), &old), 0);
  ASSERT_EQ(mkfifo((dir / "m/3.msg").c_str(), 0644), 0);
  makeDirs(dir / "m/4.msg");
  writeFile(dir / "m/99999999999.msg", "x");

  RunResult dry = areaTool({"--dry-run", "repair", "m"}, dir.path);
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_TRUE(fileExists(dir / "m/quillox-1.tmp"));

  RunResult r = areaTool({"repair", "m"}, dir.path);
  EXPECT_NE(r.out.find("removed quillox-1.tmp, the temporary file of a post that was killed\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("quillox-2.tmp left as it is: a post may still be writing it"), std::string::npos);
  EXPECT_NE(r.out.find("3.msg left as it is: not a regular file"), std::string::npos);
  EXPECT_NE(r.out.find("4.msg left as it is: a directory"), std::string::npos);
  EXPECT_NE(r.out.find("99999999999.msg left as it is: its number cannot be a message number"), std::string::npos);
  EXPECT_FALSE(fileExists(dir / "m/quillox-1.tmp"));
  EXPECT_TRUE(fileExists(dir / "m/quillox-2.tmp"));
  EXPECT_TRUE(fileExists(dir / "m/99999999999.msg"));
  EXPECT_TRUE(isDirectory(dir / "m/4.msg"));
}

TEST_F(RepairTool, ExitCodes) {
  EXPECT_EQ(areaTool({"repair"}, dir.path).exitCode, 1);
  EXPECT_EQ(areaTool({"repair", "$a", "$b"}, dir.path).exitCode, 1);
  RunResult missing = areaTool({"repair", "$nothing/here"}, dir.path);
  EXPECT_EQ(missing.exitCode, 6);
  EXPECT_NE(missing.err.find("cannot repair area $nothing/here"), std::string::npos) << missing.err;
  EXPECT_EQ(areaTool({"repair", "@out"}, dir.path).exitCode, 6);

}

}  // namespace
