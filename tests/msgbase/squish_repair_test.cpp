// Repairing damaged Squish bases. Each fixture is a hand-made base of three
// messages and one deleted frame with one kind of damage: the damage the
// pre-append check refuses, a torn or pending trim undo record, a lost or
// short index, an uncommitted tail. After repairArea the full check finds
// nothing, a post goes through, and every message that a reader could still
// reach (by the chain or the index) is there with the same header, control
// lines and text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "msgbase/msgbase.h"
#include "platform/fault_plan.h"
#include "platform/platform.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/repair_runs.h"
#include "tests/support/squish_pending_trim.h"
#include "tests/support/test_support.h"

using namespace squish_fixture;

namespace {

const HandMessage kMessages[] = {
    {1, "All", "One", "\x01MSGID: 2:240/5 1", "one\r", 0, 0x0000682C},
    {0, "All", "Gone", "", "gone\r", 0, 0},
    {2, "Sysop", "Two", "", "second\r", 0, 0x007B0A60},
    {3, "All", "Three", "", "third\r", 0, 0x0000682C},
};

struct Damage {
  const char* what;
  void (*apply)(HandBase& b, const Layout& at);
  bool middleLost;  // the middle message's frame is destroyed
};

const Damage kDamages[] = {
    {"nothing", [](HandBase&, const Layout&) {}, false},
    {"middle frame links back to the first (a loop)",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kNext, at.first, 4); }, false},
    {"middle frame ends the chain early", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kNext, 0, 4); },
     false},
    {"first frame skips the middle one",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.first + kNext, at.last, 4); }, false},
    {"middle frame prev link", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kPrev, 0, 4); }, false},
    {"middle frame marked in update", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kType, 3, 2); },
     false},
    {"middle index record points at the free frame",
     [](HandBase& b, const Layout& at) { putLe(b.sqi, 12, at.freed, 4); }, false},
    {"middle index umsgid repeats", [](HandBase& b, const Layout&) { putLe(b.sqi, 16, 1, 4); }, false},
    {"free_frame names a message frame",
     [](HandBase& b, const Layout& at) {
       putLe(b.sqd, 112, at.middle, 4);
       putLe(b.sqd, 116, at.middle, 4);
     },
     false},
    {"free frame typed as a message", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.freed + kType, 0, 2); },
     false},
    {"free chain loops onto itself", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.freed + kNext, at.freed, 4); },
     false},
    {"free chain ends before last_free", [](HandBase& b, const Layout& at) { putLe(b.sqd, 116, at.middle, 4); }, false},
    {"a free frame dropped from the free chain",
     [](HandBase& b, const Layout& at) {
       // A second free frame after the last message, skipped by the chain.
       uint32_t extra = uint32_t(b.sqd.size());
       b.sqd += b.sqd.substr(at.freed, 28 + 243);
       putLe(b.sqd, extra + kNext, 0, 4);
       putLe(b.sqd, extra + kPrev, 0, 4);
       putLe(b.sqd, 120, uint32_t(b.sqd.size()), 4);
     },
     false},
    {"index lost", [](HandBase& b, const Layout&) { b.sqi = "\x01"; }, false},  // "\x01": see install
    {"index one record short", [](HandBase& b, const Layout&) { b.sqi.resize(24); }, false},
    {"index records in the wrong order",
     [](HandBase& b, const Layout&) {
       std::string first = b.sqi.substr(0, 12);
       b.sqi.replace(0, 12, b.sqi.substr(12, 12));
       b.sqi.replace(12, 12, first);
     },
     false},
    {"num_msg too low",
     [](HandBase& b, const Layout&) {
       putLe(b.sqd, 4, 2, 4);
       putLe(b.sqd, 8, 2, 4);
     },
     false},
    {"num_msg too high",
     [](HandBase& b, const Layout&) {
       putLe(b.sqd, 4, 5, 4);
       putLe(b.sqd, 8, 5, 4);
     },
     false},
    {"uid below the last umsgid", [](HandBase& b, const Layout&) { putLe(b.sqd, 20, 2, 4); }, false},
    {"end_frame beyond the file",
     [](HandBase& b, const Layout&) { putLe(b.sqd, 120, uint32_t(b.sqd.size() + 500), 4); }, false},
    {"an uncommitted tail linked from the last frame",
     [](HandBase& b, const Layout& at) {
       uint32_t end = uint32_t(b.sqd.size());
       putLe(b.sqd, at.last + kNext, end, 4);
       b.sqd += std::string(300, 'x');
     },
     false},
    {"a torn trim undo record past end_frame",
     [](HandBase& b, const Layout&) { b.sqd += std::string(100, '\0') + "QXSQUNDO"; }, false},
    {"middle frame header destroyed",
     [](HandBase& b, const Layout& at) { b.sqd.replace(at.middle, 28, std::string(28, '\xEE')); }, true},
};

struct SquishRepair : ::testing::Test {
  ScratchDir dir;
  void TearDown() override { faultPlan = FaultPlan{}; }

  static HandBase sound() { return handBase(kMessages, 4, 4); }
  std::string install(const std::string& name, const HandBase& b) {
    writeFile(dir / (name + ".sqd"), b.sqd);
    if (b.sqi != "\x01") writeFile(dir / (name + ".sqi"), b.sqi);
    return dir / name;
  }
  static Status repair(const std::string& path, RepairReport* report, bool dryRun = false) {
    return repairOnce(parseAreaSpec("$" + path), report, dryRun);
  }
  // Subjects, control lines and texts of the messages read back, in order.
  static std::vector<std::string> contents(const ReadBack& read) {
    std::vector<std::string> out;
    for (const StoredMessage& m : read.messages)
      out.push_back(std::string(m.header.subject) + "|" + m.header.toName + "|" + m.control + "|" + m.text);
    return out;
  }
  static std::vector<std::string> expected(bool middleLost) {
    std::vector<std::string> out = {"One|All|\x01MSGID: 2:240/5 1|one\r", "Two|Sysop||second\r", "Three|All||third\r"};
    if (middleLost) out.erase(out.begin() + 1);
    return out;
  }
};

TEST_F(SquishRepair, EveryDamageIsRepairedWithoutLosingAReadableMessage) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    HandBase b = sound();
    damage.apply(b, layoutOf(b));
    std::string path = install(damage.what[0] == 'n' && damage.what[1] == 'o' ? "nothing" : "base", b);
    RepairReport report;
    ASSERT_TRUE(repair(path, &report).ok()) << report.actions.size();
    EXPECT_FALSE(report.changeFailed);
    EXPECT_EQ(report.lost.size(), damage.middleLost ? 1u : 0u);
    ReadBack read = readBack(path, kAreaTypeSquish);
    ASSERT_TRUE(read.opened) << read.status.reason;
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    EXPECT_EQ(contents(read), expected(damage.middleLost));
    // A second run finds nothing left to do.
    RepairReport again;
    ASSERT_TRUE(repair(path, &again).ok());
    EXPECT_EQ(again.actions, std::vector<std::string>{});
    ASSERT_TRUE(postOne(path).ok());
    read = readBack(path, kAreaTypeSquish);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    std::vector<std::string> withNew = expected(damage.middleLost);
    withNew.push_back("New|All||new\r");
    EXPECT_EQ(contents(read), withNew);
    if (std::string(damage.what) == "nothing") {
      EXPECT_EQ(report.actions, std::vector<std::string>{});
      EXPECT_EQ(report.backups, std::vector<std::string>{});
    }
    EXPECT_TRUE(removeFile(path + ".sqd").ok());
    EXPECT_TRUE(removeFile(path + ".sqi").ok());
  }
}

// A dry run changes no byte and makes no copy; a real run copies each file
// it changes first, and the copies hold the old bytes.
TEST_F(SquishRepair, DryRunChangesNothingAndBackupsHoldTheOldBytes) {
  HandBase b = sound();
  Layout at = layoutOf(b);
  putLe(b.sqd, at.middle + kNext, 0, 4);
  putLe(b.sqi, 16, 1, 4);
  std::string path = install("base", b);
  writeFile(path + ".sqd.bak", "an older copy");
  RepairReport dry;
  ASSERT_TRUE(repair(path, &dry, true).ok());
  EXPECT_FALSE(dry.actions.empty());
  EXPECT_EQ(readFile(path + ".sqd"), b.sqd);
  EXPECT_EQ(readFile(path + ".sqi"), b.sqi);
  EXPECT_FALSE(fileExists(path + ".sqi.bak"));

  RepairReport report;
  ASSERT_TRUE(repair(path, &report).ok());
  EXPECT_EQ(readFile(path + ".sqd.bak"), "an older copy");  // never overwritten
  EXPECT_EQ(readFile(path + ".sqd.bak.2"), b.sqd);
  EXPECT_EQ(readFile(path + ".sqi.bak"), b.sqi);
  EXPECT_EQ(report.backups.size(), 2u);
}

// A write that fails ends the repair with changeFailed; the copies stay and
// a second run finishes the job.
TEST_F(SquishRepair, FailedWriteKeepsTheBackups) {
  HandBase b = sound();
  putLe(b.sqd, layoutOf(b).middle + kNext, 0, 4);
  std::string path = install("base", b);
  const FaultLoop writes{.modes = {kRefused}, .calls = kFaultWrite, .counted = "write", .limit = 50};
  forEachFaultPoint(writes, [&](FaultPoint& point) {
    RepairReport report;
    Status status;
    (void)metFault(point.plan, [&] { status = repair(path, &report); });
    point.done = status.ok();
    if (point.done) return;
    EXPECT_TRUE(report.changeFailed);
    // Either the copy was made whole before the first change, or nothing changed.
    if (fileExists(path + ".sqd.bak"))
      EXPECT_EQ(readFile(path + ".sqd.bak"), b.sqd);
    else
      EXPECT_EQ(readFile(path + ".sqd"), b.sqd);
    // The copies are there only when the failure came after them.
    (void)removeFile(path + ".sqd.bak");
    (void)removeFile(path + ".sqi.bak");
    writeFile(path + ".sqd", b.sqd);
  });
  EXPECT_EQ(contents(readBack(path, kAreaTypeSquish)), expected(false));
}

// The power fails at every change of a repair (torn writes too); running the
// repair again always ends with a sound base and every message.
TEST_F(SquishRepair, PowerCutAtAnyChangeIsFinishedByTheNextRepair) {
  const char* cases[] = {"first frame skips the middle one", "index lost", "middle index umsgid repeats",
                         "an uncommitted tail linked from the last frame", "free chain loops onto itself"};
  for (const char* which : cases) {
    const Damage* damage = nullptr;
    for (const Damage& d : kDamages)
      if (std::string(d.what) == which) damage = &d;
    ASSERT_NE(damage, nullptr);
    SCOPED_TRACE(which);
    forEachFaultPoint({.modes = {kPowerCut, kTornWrite}}, [&](FaultPoint& point) {
      HandBase b = sound();
      damage->apply(b, layoutOf(b));
      std::string path = install("cut", b);
      ASSERT_TRUE(repairInChild(parseAreaSpec("$" + path), point.plan, &point.done));
      RepairReport report;
      ASSERT_TRUE(repair(path, &report).ok());
      ReadBack read = readBack(path, kAreaTypeSquish);
      EXPECT_EQ(read.problems, std::vector<std::string>{});
      EXPECT_EQ(contents(read), expected(false));
      std::vector<std::string> names;
      EXPECT_TRUE(listDirectory(dir.path, &names).ok());
      for (const std::string& name : names) {
        EXPECT_TRUE(removeFile(dir / name).ok());
      }
    });
  }
}

}  // namespace

namespace {

// check names a free frame the free chain skips; the repair drops the chain.
TEST_F(SquishRepair, CheckReportsAFreeFrameDroppedFromTheFreeChain) {
  const Damage* damage = nullptr;
  for (const Damage& d : kDamages)
    if (std::string(d.what) == "a free frame dropped from the free chain") damage = &d;
  ASSERT_NE(damage, nullptr);
  HandBase b = sound();
  damage->apply(b, layoutOf(b));
  std::string path = install("base", b);
  ReadBack read = readBack(path, kAreaTypeSquish);
  ASSERT_TRUE(read.opened);
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_NE(read.problems[0].find("was dropped from the free chain"), std::string::npos) << read.problems[0];
}

}  // namespace

namespace {

// A dry run over a pending trim describes the base as the real run finds it
// once the trim is put back (in memory; no byte changes), so both list the
// same actions.
TEST_F(SquishRepair, DryRunOverAPendingTrimPlansAgainstTheBaseWithTheTrimPutBack) {
  std::string path = dir / "trimmed";
  PendingTrim pending = makePendingTrim(path);
  ASSERT_FALSE(pending.sqd.empty()) << "no crash left the undo record pending";

  RepairReport dry;
  ASSERT_TRUE(repair(path, &dry, true).ok());
  EXPECT_EQ(readFile(path + ".sqd"), pending.sqd);
  EXPECT_EQ(readFile(path + ".sqi"), pending.sqi);

  RepairReport real;
  ASSERT_TRUE(repair(path, &real).ok());
  ASSERT_FALSE(real.actions.empty());
  EXPECT_EQ(real.actions[0], "the messages an interrupted trim had removed were put back");
  std::vector<std::string> expected = real.actions;
  expected[0] = "would put back the messages an interrupted trim had removed";
  EXPECT_EQ(dry.actions, expected);
  EXPECT_EQ(dry.lost, real.lost);
  ReadBack read = readBack(path, kAreaTypeSquish);
  EXPECT_EQ(read.problems, std::vector<std::string>{});
  EXPECT_EQ(read.messages.size(), 3u);
}

}  // namespace

namespace {

// A FIFO named like a base file is refused at once, by a dry run too (an
// open for reading would wait for a writer forever), and nothing is made.
TEST_F(SquishRepair, AFifoNamedLikeABaseFileIsRefusedWithoutWaiting) {
  for (const char* fifo : {"base.sqd", "base.sqi"}) {
    SCOPED_TRACE(fifo);
    HandBase b = sound();
    std::string path = install("base", b);
    ASSERT_TRUE(removeFile(dir / fifo).ok());
    ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0644), 0);
    for (bool dryRun : {true, false}) {
      RepairReport report;
      EXPECT_FALSE(repair(path, &report, dryRun).ok());
      EXPECT_TRUE(report.backups.empty());
    }
    EXPECT_FALSE(fileExists(path + ".sqd.bak"));
    ASSERT_TRUE(removeFile(path + ".sqd").ok());
    ASSERT_TRUE(removeFile(path + ".sqi").ok());
  }
}

}  // namespace
