// The way back quillox names when it refuses a base: the repair command, with
// the area quoted so that a shell hands it over unchanged, given for damage
// and for a lost index, and working when pasted into a shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

struct RepairHint : ::testing::Test {
  ScratchDir dir;
  RunResult post(const std::string& area) {
    writeFile(dir / "t.txt", "Subj: a post\r\n\r\nbody\r\n");
    return runProgram(quilloxBinary(), {"-Tt.txt", "-M" + area, "-A2:240/5", "-Q"}, dir.path);
  }
  void makeArea(const std::string& area, int messages) {
    ASSERT_EQ(runProgram(quilloxAreaBinary(), {"create", area}, dir.path).exitCode, 0);
    for (int n = 0; n < messages; n++) ASSERT_EQ(post(area).exitCode, 0);
  }
  // The command after "run: " on the refusal's line, run by a shell as a
  // sysop would paste it.
  RunResult runHint(const std::string& err) {
    size_t at = err.find("run: ");
    if (at == std::string::npos) return {};
    std::string command = err.substr(at + 5, err.find('\n', at) - at - 5);
    size_t tool = command.find("quillox-area ");
    return runProgram("/bin/sh", {"-c", quilloxAreaBinary() + " " + command.substr(tool + 13)}, dir.path);
  }
};

// Folder names a shell would change: a variable, a history mark, a quote.
TEST_F(RepairHint, QuotedForTheShellAndWorksWhenPasted) {
  struct Case {
    const char* area;
    const char* indexFile;
    const char* quoted;
  } cases[] = {
      {"$a$z2!b/echo", "a$z2!b/echo.sqi", "'$a$z2!b/echo'"},
      {"!it's/echo", "it's/echo.jdx", "'!it'\\''s/echo'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    makeArea(c.area, 2);
    std::string index = readFile(dir / c.indexFile);
    // Two records that name the same message: the post refuses the base.
    std::string damaged = index.substr(0, index.size() / 2) + index.substr(0, index.size() / 2);
    writeFile(dir / c.indexFile, damaged);
    RunResult refused = post(c.area);
    ASSERT_EQ(refused.exitCode, 6) << refused.err;
    EXPECT_NE(refused.err.find(std::string("; to fix it, run: quillox-area repair ") + c.quoted + "\n"),
              std::string::npos)
        << refused.err;
    RunResult repaired = runHint(refused.err);
    EXPECT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
    EXPECT_EQ(post(c.area).exitCode, 0);
  }
}

// A lost index is the one missing file repair can rebuild: the refusal says
// so. A base with no file at all is no base, and gets no hint.
TEST_F(RepairHint, LostIndexGetsTheHintAMissingBaseDoesNot) {
  struct Case {
    const char* area;
    const char* indexFile;
  } cases[] = {{"$s/echo", "s/echo.sqi"}, {"!j/echo", "j/echo.jdx"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    makeArea(c.area, 2);
    std::string listed = runProgram(quilloxAreaBinary(), {"list", c.area}, dir.path).out;
    ASSERT_TRUE(removeFile(dir / c.indexFile).ok());
    RunResult refused = post(c.area);
    EXPECT_EQ(refused.exitCode, 6);
    EXPECT_NE(refused.err.find(std::string("; to fix it, run: quillox-area repair '") + c.area + "'\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(runHint(refused.err).exitCode, 0);
    EXPECT_EQ(runProgram(quilloxAreaBinary(), {"list", c.area}, dir.path).out, listed);
  }
  for (const char* missing : {"$none/echo", "!none/echo"}) {
    RunResult refused = post(missing);
    EXPECT_EQ(refused.exitCode, 6);
    EXPECT_EQ(refused.err.find("to fix it"), std::string::npos) << refused.err;
  }
}

// The origin file beside a base is none of the base's files: with nothing
// else there, repair has nothing to rebuild from, and the refusal names none.
TEST_F(RepairHint, OriginFileAloneIsNoBase) {
  struct Case {
    const char* area;
    const char* originFile;
  } cases[] = {{"$s/echo", "s/echo.SQO"}, {"!j/echo", "j/echo.jor"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    makeDirs(parentDirectory(dir / c.originFile));
    writeFile(dir / c.originFile, "An origin\n");
    RunResult refused = post(c.area);
    EXPECT_EQ(refused.exitCode, 6);
    EXPECT_EQ(refused.err.find("to fix it"), std::string::npos) << refused.err;
  }
}

}  // namespace
