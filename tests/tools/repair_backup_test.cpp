// The copies a repair makes before it changes a file, under a kill and a
// power cut at every change the repair makes: a FILE.bak is whole (the bytes
// the file had) or not there, never empty, and the next repair finishes the
// job with its copy under FILE.bak and no partial copy left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/fault_plan.h"
#include "tests/support/fault_loop.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> filesIn(const std::string& dir) {
  std::map<std::string, std::string> all;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    all[e.path().filename().string()] = readFile(e.path().string());
  return all;
}

void putBack(const std::string& dir, const std::map<std::string, std::string>& files) {
  fs::remove_all(dir);
  makeDirs(dir);
  for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
}

// No copy is empty, and FILE.bak holds exactly the bytes FILE had before
// the first repair (so does every copy when only one repair ran).
void expectWholeCopies(const std::map<std::string, std::string>& now, const std::map<std::string, std::string>& before,
                       bool oneRepair) {
  for (const auto& [name, bytes] : now) {
    size_t bak = name.find(".bak");
    if (bak == std::string::npos || name.find(".tmp") != std::string::npos) continue;
    SCOPED_TRACE(name);
    EXPECT_FALSE(bytes.empty());
    ASSERT_TRUE(before.count(name.substr(0, bak)));
    if (oneRepair || name.size() == bak + 4) {
      EXPECT_EQ(bytes, before.at(name.substr(0, bak)));
    }
  }
}

bool repair(const std::string& area) {
  RepairOptions options;
  options.lockWaitSeconds = 0;
  RepairReport report;
  return repairArea(parseAreaSpec(area), options, &report).ok();
}

TEST(RepairBackup, KilledAtEveryChangeLeavesNoEmptyOrPartialCopy) {
  struct Case {
    const char* area;
    const char* base;
    const char* index;
  } cases[] = {{"$s/echo", "s", "echo.sqi"}, {"!j/echo", "j", "echo.jdx"}};
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_EQ(runProgram(quilloxAreaBinary(), {"create", c.area}, dir.path).exitCode, 0);
    for (int n = 0; n < 3; n++) {
      writeFile(dir / "t.txt", "Subj: post\r\n\r\nbody " + std::to_string(n) + "\r\n");
      ASSERT_EQ(
          runProgram(quilloxBinary(), {"-Tt.txt", "-M" + std::string(c.area), "-A2:240/5", "-Q"}, dir.path).exitCode,
          0);
    }
    std::string base = dir / c.base, area = std::string(c.area).substr(0, 1) + base + "/echo";
    // The first index record twice: the repair rewrites the index.
    std::string index = readFile(base + "/" + c.index);
    size_t half = index.size() / 3;
    writeFile(base + "/" + c.index, index.substr(0, half) + index.substr(0, half) + index.substr(2 * half));
    const std::map<std::string, std::string> damaged = filesIn(base);
    SCOPED_TRACE(c.area);
    // The copy is written, synced and renamed, its directory synced.
    forEachFaultPoint({.modes = {kKilled, kPowerCut}, .minPoints = 3}, [&](FaultPoint& point) {
      putBack(base, damaged);
      ChildOutcome child = runInChild(point.plan, [&] { return repair(area); });
      std::map<std::string, std::string> after = filesIn(base);
      expectWholeCopies(after, damaged, true);
      point.done = child.completed();
      if (point.done) return;
      ASSERT_TRUE(child.crashed()) << child.exitCode;
      ASSERT_TRUE(repair(area));
      after = filesIn(base);
      expectWholeCopies(after, damaged, false);  // a half-repaired file's copy is FILE.bak.2
      ASSERT_TRUE(after.count(std::string(c.index) + ".bak"));
      for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      RunResult check = runProgram(quilloxAreaBinary(), {"check", area}, dir.path);
      EXPECT_EQ(check.exitCode, 0) << check.out;
    });
  }
}

}  // namespace
