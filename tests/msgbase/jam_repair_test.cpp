// Repairing damaged JAM bases. Each fixture is a base of three messages the
// library wrote, then damaged in one way: the damage the pre-append check
// and quillox-area check name, ActiveMsgs wrong both ways, a partial, empty
// or lost .jdx, a lost .jlr. After repairArea the check finds nothing, a
// post goes through, and every message that could be read before is there
// with the same header, control lines and text under the same number.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/fault_plan.h"
#include "platform/platform.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

using squish_fixture::putLe;

namespace {

uint32_t u32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
  return v;
}

struct JamBytes {
  std::string jhr, jdt, jdx;
  bool jdxLost = false, jlrLost = false;
};

// What each message reads as: number, subject, to, control, text.
using Contents = std::vector<std::string>;

struct Damage {
  const char* what;
  std::function<void(JamBytes&)> apply;
  std::function<void(Contents&)> expect;  // how the readable messages differ after the repair
};

void same(Contents&) {}

const Damage kDamages[] = {
    {"nothing", [](JamBytes&) {}, same},
    {"ActiveMsgs too low", [](JamBytes& b) { putLe(b.jhr, 12, 1, 4); }, same},
    {"ActiveMsgs too high", [](JamBytes& b) { putLe(b.jhr, 12, 9, 4); }, same},
    {"a partial index record at the end", [](JamBytes& b) { b.jdx += "\x01\x02\x03"; }, same},
    {"index lost", [](JamBytes& b) { b.jdxLost = true; }, same},
    {"index empty", [](JamBytes& b) { b.jdx.clear(); }, same},
    {"lastread file lost", [](JamBytes& b) { b.jlrLost = true; }, same},
    {"record 2 points past the .jhr", [](JamBytes& b) { putLe(b.jdx, 12, uint32_t(b.jhr.size() + 100), 4); }, same},
    {"record 2 points into its header", [](JamBytes& b) { putLe(b.jdx, 12, u32At(b.jdx, 12) + 4, 4); }, same},
    {"record 2 points at message 1's header", [](JamBytes& b) { putLe(b.jdx, 12, u32At(b.jdx, 4), 4); }, same},
    {"record 2 has the wrong receiver CRC", [](JamBytes& b) { putLe(b.jdx, 8, 0x12345678, 4); }, same},
    {"header 2 signature zeroed", [](JamBytes& b) { putLe(b.jhr, u32At(b.jdx, 12), 0, 4); },
     [](Contents& c) { c.erase(c.begin() + 1); }},
    {"header 3 SubfieldLen huge", [](JamBytes& b) { putLe(b.jhr, u32At(b.jdx, 20) + 8, 0x7FFFFFFF, 4); },
     [](Contents& c) { c.erase(c.begin() + 2); }},
    {"the .jhr cut inside header 3", [](JamBytes& b) { b.jhr.resize(u32At(b.jdx, 20) + 40); },
     [](Contents& c) { c.erase(c.begin() + 2); }},
    {"the .jdt cut inside text 3", [](JamBytes& b) { b.jdt.resize(b.jdt.size() - 2); },
     [](Contents& c) { c[2].resize(c[2].size() - 2); }},
    {"header 1 MSGIDcrc wrong", [](JamBytes& b) { putLe(b.jhr, u32At(b.jdx, 4) + 16, 0x1234, 4); }, same},
    {"BaseMsgNum 0", [](JamBytes& b) { putLe(b.jhr, 20, 0, 4); }, same},
};

struct JamRepair : ::testing::Test {
  ScratchDir dir;
  std::string path = dir / "base";
  void TearDown() override { faultPlan = FaultPlan{}; }

  static Status postOne(const std::string& at, const char* subject, const char* text) {
    Area* area = nullptr;
    Status status = openArea(at.c_str(), kAreaCreate, kAreaTypeJam, &area);
    if (!status) return status;
    status = lockArea(area);
    if (status && !post(area, header("All", subject), "\x01MSGID: 2:240/5 abcd\x01PID: test", text))
      status = failure(StatusCode::ioError, "", "post");
    Status closed = closeArea(area);
    return status ? closed : status;
  }
  JamBytes sound() {
    std::string made = dir / "sound";
    EXPECT_TRUE(postOne(made, "One", "first text\r"));
    EXPECT_TRUE(postOne(made, "Two", "second\r"));
    EXPECT_TRUE(postOne(made, "Three", "the third text\r"));
    return {readFile(made + ".jhr"), readFile(made + ".jdt"), readFile(made + ".jdx")};
  }
  void install(const JamBytes& b) {
    writeFile(path + ".jhr", b.jhr);
    writeFile(path + ".jdt", b.jdt);
    if (!b.jdxLost) writeFile(path + ".jdx", b.jdx);
    if (!b.jlrLost) writeFile(path + ".jlr", "");
  }
  void clear() {
    std::vector<std::string> names;
    EXPECT_TRUE(listDirectory(dir.path, &names).ok());
    for (const std::string& name : names)
      if (name.rfind("base.", 0) == 0) {
        EXPECT_TRUE(removeFile(dir / name).ok());
      }
  }
  static Contents contents(const ReadBack& read) {
    Contents out;
    for (const StoredMessage& m : read.messages)
      out.push_back(std::to_string(m.number) + "|" + m.header.subject + "|" + m.header.toName + "|" + m.control + "|" +
                    m.text);
    return out;
  }
  Status repair(RepairReport* report, bool dryRun = false) {
    RepairOptions options;
    options.dryRun = dryRun;
    return repairArea({AreaFormat::jam, path}, options, report);
  }
};

TEST_F(JamRepair, EveryDamageIsRepairedWithoutLosingAReadableMessage) {
  JamBytes good = sound();
  install(good);
  Contents before = contents(readBack(path, kAreaTypeJam));
  ASSERT_EQ(before.size(), 3u);
  clear();
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    JamBytes b = good;
    damage.apply(b);
    install(b);
    RepairReport report;
    ASSERT_TRUE(repair(&report)) << (report.actions.empty() ? "" : report.actions[0]);
    ReadBack read = readBack(path, kAreaTypeJam);
    ASSERT_TRUE(read.opened) << read.status.reason;
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    Contents want = before;
    damage.expect(want);
    EXPECT_EQ(contents(read), want);
    EXPECT_TRUE(fileExists(path + ".jlr"));
    RepairReport again;
    ASSERT_TRUE(repair(&again));
    EXPECT_EQ(again.actions, std::vector<std::string>{});
    if (std::string(damage.what) == "nothing") {
      EXPECT_EQ(report.backups, std::vector<std::string>{});
    }
    ASSERT_TRUE(postOne(path, "New", "new\r"));
    read = readBack(path, kAreaTypeJam);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    Contents got = contents(read);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().substr(got.back().find('|')), "|New|All|\x01MSGID: 2:240/5 abcd\x01PID: test|new\r");
    got.pop_back();
    EXPECT_EQ(got, want);
    clear();
  }
}

TEST_F(JamRepair, DryRunChangesNothingAndBackupsHoldTheOldBytes) {
  JamBytes b = sound();
  putLe(b.jhr, 12, 1, 4);
  b.jdx += "\x01\x02";
  install(b);
  RepairReport dry;
  ASSERT_TRUE(repair(&dry, true));
  EXPECT_FALSE(dry.actions.empty());
  EXPECT_EQ(readFile(path + ".jhr"), b.jhr);
  EXPECT_EQ(readFile(path + ".jdx"), b.jdx);
  EXPECT_FALSE(fileExists(path + ".jhr.bak"));
  RepairReport report;
  ASSERT_TRUE(repair(&report));
  EXPECT_EQ(readFile(path + ".jhr.bak"), b.jhr);
  EXPECT_EQ(readFile(path + ".jdx.bak"), b.jdx);
  EXPECT_FALSE(fileExists(path + ".jdt.bak"));  // not changed, not copied
}

// The power fails at every change of a repair; the next repair finishes it.
TEST_F(JamRepair, PowerCutAtAnyChangeIsFinishedByTheNextRepair) {
  JamBytes good = sound();
  install(good);
  Contents before = contents(readBack(path, kAreaTypeJam));
  clear();
  for (const char* which : {"index lost", "record 2 points at message 1's header", "ActiveMsgs too low"}) {
    const Damage* damage = nullptr;
    for (const Damage& d : kDamages)
      if (std::string(d.what) == which) damage = &d;
    ASSERT_NE(damage, nullptr);
    for (bool torn : {false, true})
      for (long n = 1;; n++) {
        ASSERT_LT(n, 100);
        SCOPED_TRACE(std::string(which) + (torn ? ", torn write" : ", power cut") + " at change " + std::to_string(n));
        JamBytes b = good;
        damage->apply(b);
        install(b);
        ChildOutcome outcome =
            runInChild(FaultPlan{.failAt = n, .crash = true, .powerCut = true, .tornWrite = torn}, [&] {
              RepairReport report;
              return bool(repair(&report));
            });
        ASSERT_TRUE(outcome.completed() || outcome.crashed()) << "child exit " << outcome.exitCode;
        RepairReport report;
        ASSERT_TRUE(repair(&report));
        ReadBack read = readBack(path, kAreaTypeJam);
        EXPECT_EQ(read.problems, std::vector<std::string>{});
        EXPECT_EQ(contents(read), before);
        clear();
        if (outcome.completed()) break;
      }
  }
}

}  // namespace
