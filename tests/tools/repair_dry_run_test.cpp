// A dry run of quillox-area repair is a reading command, like list, show and
// check: none changes a byte or a name of a damaged area, and none opens a
// base file that could block (a FIFO, a device).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Every name under root with what it holds: the bytes of a file, the target
// of a link, the kind of anything else.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> all;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    std::string name = e.path().lexically_relative(root).string();
    if (e.is_symlink())
      all[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      all[name] = readFile(e.path().string());
    else
      all[name] = e.is_directory() ? "directory" : "special";
  }
  return all;
}

// quillox-area, killed after 20 seconds: a hang fails the test (exit -1)
// instead of hanging it.
RunResult areaTool(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> guarded = {"-s", "KILL", "20", quilloxAreaBinary()};
  guarded.insert(guarded.end(), args.begin(), args.end());
  RunResult r = runProgram("/usr/bin/timeout", guarded, cwd);
  if (r.exitCode == 124 || r.exitCode == 137) r.exitCode = -1;
  return r;
}

struct DryRun : ::testing::Test {
  ScratchDir dir;
  void makeArea(const std::string& area, int messages) {
    ASSERT_EQ(areaTool({"create", area}, dir.path).exitCode, 0);
    for (int n = 0; n < messages; n++) {
      writeFile(dir / "t.txt", "Subj: post\r\n\r\nbody " + std::to_string(n) + "\r\n");
      ASSERT_EQ(runProgram(quilloxBinary(), {"-Tt.txt", "-M" + area, "-A2:240/5", "-Q"}, dir.path).exitCode, 0);
    }
  }
};

// Damage each repair would mend; the dry run names what it would do and
// leaves everything as it was, and the real repair then does change it.
TEST_F(DryRun, ChangesNoByteOfADamagedArea) {
  makeArea("$s/echo", 3);
  makeArea("!j/echo", 3);
  std::string sqi = readFile(dir / "s/echo.sqi");
  writeFile(dir / "s/echo.sqi", sqi.substr(0, 12) + sqi.substr(0, 12) + sqi.substr(24));
  writeFile(dir / "j/echo.jdx", "");
  makeDirs(dir / "m");
  writeFile(dir / "m/2.msg", "");
  writeFile(dir / "m/3.msg", std::string(100, 'x'));
  writeFile(dir / "m/quillox-1.tmp", "left by a killed post");
  struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(utime((dir / "m/quillox-1.tmp").c_str(), &old), 0);
  for (const char* area : {"$s/echo", "!j/echo", "m"}) {
    SCOPED_TRACE(area);
    std::map<std::string, std::string> before = snapshot(dir.path);
    RunResult dry = areaTool({"--dry-run", "repair", area}, dir.path);
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out, "Nothing to repair\nDry run: nothing was changed\n");
    for (const char* reading : {"list", "check"}) EXPECT_NE(areaTool({reading, area}, dir.path).exitCode, -1);
    EXPECT_NE(areaTool({"show", area, "2"}, dir.path).exitCode, -1);
    EXPECT_EQ(snapshot(dir.path), before);
    EXPECT_EQ(areaTool({"repair", area}, dir.path).exitCode, 0);
    EXPECT_NE(snapshot(dir.path), before);
  }
}

// A base file that is a FIFO or a link to a device: the dry run and the
// repair refuse the base at once (exit 6, the file named); list and check
// return at once too, and nothing changes.
TEST_F(DryRun, BaseFileNotARegularFileIsRefusedAtOnce) {
  struct Case {
    const char* area;
    const char* file;
    bool fifo;  // else a link to /dev/null
  } cases[] = {
      {"$s/echo", "s/echo.sqi", true}, {"$s/echo", "s/echo.sqd", true},  {"!j/echo", "j/echo.jdt", true},
      {"!j/echo", "j/echo.jdx", true}, {"!j/echo", "j/echo.jdt", false}, {"!j/echo", "j/echo.JLR", true},
  };
  makeArea("$s/echo", 2);
  makeArea("!j/echo", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fifo ? " FIFO" : " link to /dev/null"));
    std::string kept = readFile(dir / c.file);
    std::string lower = c.file;
    for (char& ch : lower) ch = char(tolower(ch));
    ASSERT_EQ(rename((dir / lower).c_str(), (dir / "kept").c_str()), 0);
    if (c.fifo)
      ASSERT_EQ(mkfifo((dir / c.file).c_str(), 0644), 0);
    else
      ASSERT_EQ(symlink("/dev/null", (dir / c.file).c_str()), 0);
    std::map<std::string, std::string> before = snapshot(dir.path);
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"--dry-run", "repair", c.area},
                                                                               {"--no-backup", "repair", c.area},
                                                                               {"-n", "check", c.area},
                                                                               {"-n", "list", c.area}}) {
      SCOPED_TRACE(args[0]);
      RunResult r = areaTool(args, dir.path);
      ASSERT_NE(r.exitCode, -1) << "hung";
      if (args[1] == "repair") {  // list and check need not read every file of the base
        EXPECT_EQ(r.exitCode, 6);
        EXPECT_NE(r.err.find(std::string(c.file) + ": cannot be read: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
      }
      EXPECT_EQ(snapshot(dir.path), before);
    }
    ASSERT_EQ(unlink((dir / c.file).c_str()), 0);
    ASSERT_EQ(rename((dir / "kept").c_str(), (dir / lower).c_str()), 0);
    EXPECT_EQ(readFile(dir / lower), kept);
  }
}

}  // namespace
