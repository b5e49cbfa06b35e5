// quillox-area repair run as a sysop would: the lines it prints, the copies
// it makes, its exit codes, and quillox posting again into a base it
// refused before the repair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/squish_pending_trim.h"
#include "tests/support/test_support.h"

namespace {

RunResult areaTool(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(quilloxAreaBinary(), args, cwd);
}

void putU32(std::string* bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*bytes)[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Another process that takes the lock a post takes on the file, holds it for
// holdMilliseconds and ends (which releases it). Returns once it holds the
// lock.
pid_t holdLockElsewhere(const std::string& path, int holdMilliseconds) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    File file;
    if (!openFile(path, kOpenWrite, &file).ok() || !lockFirstByte(file, 0).ok()) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    usleep(useconds_t(holdMilliseconds) * 1000);
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  bool held = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!held) {
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

void endHolder(pid_t holder) {
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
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
  EXPECT_NE(refused.err.find("; to fix it, run: quillox-area repair '$s/echo'\n"), std::string::npos) << refused.err;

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
  ASSERT_TRUE(removeFile(dir / "j/echo.jdx").ok());
  RunResult r = areaTool({"--no-backup", "repair", "!j/echo"}, dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "index was lost; rebuilt from the message headers not marked deleted: 3 messages\n"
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

  // What is left alone is still damage to check: exit code 3.
  RunResult r = areaTool({"repair", "m"}, dir.path);
  EXPECT_EQ(r.exitCode, 3);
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

// A lock another program holds: repair waits as long as --wait says, then
// ends with exit code 6 and the reason on standard error, having changed
// nothing; a lock released while it waits lets it go on.
TEST_F(RepairTool, LockHeldByAnotherProgram) {
  makeArea("$s/echo", 2);
  makeArea("!j/echo", 2);
  std::string sqi = readFile(dir / "s/echo.sqi");
  putU32(&sqi, 16, 1);  // damage for the repair to mend
  writeFile(dir / "s/echo.sqi", sqi);
  struct Case {
    const char* area;
    const char* lockedFile;
  } cases[] = {{"$s/echo", "s/echo.sqd"}, {"!j/echo", "j/echo.jhr"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    std::string before = readFile(dir / c.lockedFile);
    for (const char* wait : {"0", "1"}) {
      pid_t holder = holdLockElsewhere(dir / c.lockedFile, 30000);
      ASSERT_GT(holder, 0);
      RunResult r = areaTool({"--wait", wait, "repair", c.area}, dir.path);
      endHolder(holder);
      EXPECT_EQ(r.exitCode, 6);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("quillox-area: cannot repair area ") + c.area + ": " + c.lockedFile +
                           ": locked by another program for " + wait + " s\n");
    }
    EXPECT_EQ(readFile(dir / c.lockedFile), before);
  }
  EXPECT_EQ(readFile(dir / "s/echo.sqi"), sqi);
  EXPECT_FALSE(fileExists(dir / "s/echo.sqi.bak"));

  pid_t holder = holdLockElsewhere(dir / "s/echo.sqd", 300);
  ASSERT_GT(holder, 0);
  RunResult r = areaTool({"--wait=20", "repair", "$s/echo"}, dir.path);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("No problems found\n"), std::string::npos) << r.out;

  for (const char* bad : {"-1", "3601", "x", ""}) {
    SCOPED_TRACE(bad);
    r = areaTool({"--wait", bad, "repair", "$s/echo"}, dir.path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("quillox-area: --wait takes whole seconds from 0 to 3600\n", 0), 0u) << r.err;
  }
}

// A trimming post died before its commit: a dry run tells what the repair
// will do once the trim is put back, and changes no byte (not even by
// opening the base for the check, which would put the trim back); the
// repair then does just that.
TEST_F(RepairTool, DryRunOverAPendingTrim) {
  makeDirs(dir / "s");
  PendingTrim pending = makePendingTrim(dir / "s/echo");
  ASSERT_FALSE(pending.sqd.empty()) << "no crash left the undo record pending";
  std::string tail = std::to_string(pending.sqd.size() - pending.sqdBefore.size());
  for (size_t comma = tail.size(); comma > 3; comma -= 3) tail.insert(comma - 3, ",");  // as the tool groups it
  RunResult dry = areaTool({"--dry-run", "repair", "$s/echo"}, dir.path);
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(readFile(dir / "s/echo.sqd"), pending.sqd);
  EXPECT_EQ(readFile(dir / "s/echo.sqi"), pending.sqi);
  std::string plan =
      "put back the messages an interrupted trim had removed\n"
      "cut " +
      tail + " bytes an unfinished append left past the last frame\n";
  EXPECT_EQ(dry.out, "would " + plan + "Dry run: nothing was changed\n");

  RunResult r = areaTool({"--no-backup", "repair", "$s/echo"}, dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "the messages an interrupted trim had removed were put back\n" + plan.substr(plan.find('\n') + 1) +
                       "No problems found\n");
  EXPECT_EQ(readFile(dir / "s/echo.sqd"), pending.sqdBefore);
  EXPECT_EQ(readFile(dir / "s/echo.sqi"), pending.sqiBefore);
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
