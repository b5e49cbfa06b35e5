// The contract of a JAM repair, on a table of damages to one base of five
// messages the library wrote: message 4 is marked deleted, and after the
// last message the .jhr and .jdt hold a header and text a post staged but
// never committed (marked deleted, named by no record). Every end state is
// judged by the independent scanner (tests/support/jam_scanner.h), not by
// the library: nothing readable before the repair is missing after it, the
// messages whose headers and texts are whole are readable, nothing deleted
// or uncommitted comes back, check is clean (or names only a header the
// repair had to leave), and the .jhr holds nothing but headers. The same
// table runs with the repair killed and the power cut at every change it
// makes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/fault_plan.h"
#include "platform/platform.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/jam_document_check.h"
#include "tests/support/jam_scanner.h"
#include "tests/support/posting.h"
#include "tests/support/repair_runs.h"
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
  bool operator==(const JamBytes&) const = default;
};

// Header offset of message k (0-based) as its index record names it.
uint32_t headerOf(const JamBytes& b, int k) { return u32At(b.jdx, size_t(k) * 8 + 4); }

struct Damage {
  const char* what;
  std::function<void(JamBytes&)> apply;
  std::vector<int> unreadable = {};  // messages (1-based) whose header or text the damage destroyed
  bool headersIntact = true;         // every byte of the .jhr still belongs to a header
  const char* leftAlone = nullptr;   // why the repair leaves a header the index lost, which check then names
};

const Damage kDamages[] = {
    {"nothing", [](JamBytes&) {}},
    {"ActiveMsgs too low", [](JamBytes& b) { putLe(b.jhr, 12, 1, 4); }},
    {"ActiveMsgs too high", [](JamBytes& b) { putLe(b.jhr, 12, 9, 4); }},
    {"a partial index record at the end", [](JamBytes& b) { b.jdx += "\x01\x02\x03"; }},
    {"index lost",
     [](JamBytes& b) {
       b.jdxLost = true;
       b.jdx.clear();
     }},
    {"index emptied", [](JamBytes& b) { b.jdx.clear(); }},
    {"lastread file lost", [](JamBytes& b) { b.jlrLost = true; }},
    {"record 1 points at message 2's header", [](JamBytes& b) { putLe(b.jdx, 4, headerOf(b, 1), 4); }},
    {"record 2 points at message 1's header", [](JamBytes& b) { putLe(b.jdx, 12, headerOf(b, 0), 4); }},
    {"record 2 points past the .jhr", [](JamBytes& b) { putLe(b.jdx, 12, uint32_t(b.jhr.size() + 100), 4); }},
    {"record 2 points into its header", [](JamBytes& b) { putLe(b.jdx, 12, headerOf(b, 1) + 4, 4); }},
    {"record 2 points at the fixed header", [](JamBytes& b) { putLe(b.jdx, 12, 0, 4); }},
    {"record 2 has the wrong to-name CRC", [](JamBytes& b) { putLe(b.jdx, 8, 0x29, 4); }},
    {"header 1 MSGID CRC wrong", [](JamBytes& b) { putLe(b.jhr, headerOf(b, 0) + 16, 0x1234, 4); }},
    {"header 3 carries another number", [](JamBytes& b) { putLe(b.jhr, headerOf(b, 2) + 48, 77, 4); }},
    {"header 3 revision 2", [](JamBytes& b) { b.jhr[headerOf(b, 2) + 4] = 2; }},
    {"BaseMsgNum 0", [](JamBytes& b) { putLe(b.jhr, 20, 0, 4); }},
    {"BaseMsgNum 0xFFFFFFFE", [](JamBytes& b) { putLe(b.jhr, 20, 0xFFFFFFFE, 4); }},
    {"BaseMsgNum 1, headers numbered from 101",
     [](JamBytes& b) {
       for (int k = 0; k < 5; k++) putLe(b.jhr, headerOf(b, k) + 48, uint32_t(101 + k), 4);
     }},
    {"fixed header signature zeroed", [](JamBytes& b) { putLe(b.jhr, 0, 0, 4); }},
    {"header 2 signature zeroed", [](JamBytes& b) { putLe(b.jhr, headerOf(b, 1), 0, 4); }, {2}, false},
    {"header 3 SubfieldLen huge", [](JamBytes& b) { putLe(b.jhr, headerOf(b, 2) + 8, 0x7FFFFFFF, 4); }, {3}, false},
    {"the .jdx one record short", [](JamBytes& b) { b.jdx.resize(b.jdx.size() - 8); }},
    {"the last index record torn in half", [](JamBytes& b) { b.jdx.resize(b.jdx.size() - 4); }},
    // Message 4's record goes too: its deleted header is named again so
    // that message 5 keeps its number.
    {"the .jdx two records short", [](JamBytes& b) { b.jdx.resize(b.jdx.size() - 16); }},
    {"the .jdx one record short, the lost header carrying a taken number",
     [](JamBytes& b) {
       putLe(b.jhr, headerOf(b, 4) + 48, 2, 4);
       b.jdx.resize(b.jdx.size() - 8);
     },
     {5},
     true,
     "already has an index record"},
    {"text 5 runs past the .jdt", [](JamBytes& b) { putLe(b.jhr, headerOf(b, 4) + 64, 100000, 4); }, {5}},
};

struct JamRepair : ::testing::Test {
  ScratchDir dir;
  std::string path = dir / "base";
  JamBytes good;
  std::vector<std::string> identities;  // of messages 1..5 in the sound base
  void TearDown() override { faultPlan = FaultPlan{}; }

  static Status postOne(const std::string& at, const char* to, const char* subject, const std::string& text) {
    Area* area = nullptr;
    Status status = openArea(at.c_str(), kAreaCreate, kAreaTypeJam, &area);
    if (!status.ok()) return status;
    status = lockArea(area);
    std::string control = std::string("\x01MSGID: 2:240/5 ") + subject;
    if (status.ok() && !post(area, header(to, subject), control, text))
      status = failure(StatusCode::ioError, "", "post");
    Status closed = closeArea(area);
    return status.ok() ? closed : status;
  }

  void SetUp() override {
    std::string made = dir / "sound";
    const char* subjects[] = {"One", "Two", "Three", "Four", "Five"};
    const char* names[] = {"All", "Sysop", "All", "Joe Bloggs", "All"};
    for (int i = 0; i < 5; i++)
      ASSERT_TRUE(postOne(made, names[i], subjects[i], std::string(size_t(10 + i * 7), char('a' + i)) + "\r").ok());
    JamBytes b{readFile(made + ".jhr"), readFile(made + ".jdt"), readFile(made + ".jdx")};
    JamScan scan = scanJam(made);
    ASSERT_EQ(scan.readable.size(), 5u);
    for (const JamScanMessage& m : scan.readable) identities.push_back(m.identity);
    // Message 4 deleted, as a reader's delete leaves it.
    putLe(b.jhr, headerOf(b, 3) + 52, u32At(b.jhr, headerOf(b, 3) + 52) | 0x80000000u, 4);
    putLe(b.jhr, 12, 4, 4);
    // A post staged after message 5 and never committed: a copy of header 5
    // numbered 6, marked deleted, with a text of its own.
    uint32_t h5 = headerOf(b, 4);
    std::string staged = b.jhr.substr(h5);
    putLe(staged, 48, 6, 4);
    putLe(staged, 52, u32At(staged, 52) | 0x80000000u, 4);
    putLe(staged, 60, uint32_t(b.jdt.size()), 4);
    putLe(staged, 64, 9, 4);
    b.jhr += staged;
    b.jdt += "uncommit\r";
    good = b;
    clear();
  }
  void install(const JamBytes& b) {
    writeFile(path + ".jhr", b.jhr);
    writeFile(path + ".jdt", b.jdt);
    if (!b.jdxLost) writeFile(path + ".jdx", b.jdx);
    if (!b.jlrLost) writeFile(path + ".jlr", "");
  }
  JamBytes installed() {
    return {readFile(path + ".jhr"), readFile(path + ".jdt"), readFile(path + ".jdx"), !fileExists(path + ".jdx"),
            !fileExists(path + ".jlr")};
  }
  void clear() {
    std::vector<std::string> names;
    EXPECT_TRUE(listDirectory(dir.path, &names).ok());
    for (const std::string& name : names)
      if (name.rfind("base.", 0) == 0 || name.rfind("sound.", 0) == 0) {
        EXPECT_TRUE(removeFile(dir / name).ok());
      }
  }
  Status repair(RepairReport* report, bool dryRun = false) {
    return repairOnce(parseAreaSpec("!" + path), report, dryRun);
  }

  // Nothing live before is missing, no deleted or uncommitted message is
  // live, and every message the damage left whole is live.
  void expectKept(const std::vector<std::string>& before, const Damage& damage) {
    std::vector<std::string> after = jamLiveIdentities(scanJam(path));
    for (const std::string& id : before) EXPECT_TRUE(std::count(after.begin(), after.end(), id) >= 1) << "lost: " << id;
    for (int i = 1; i <= 5; i++) {
      bool live = std::count(after.begin(), after.end(), identities[size_t(i - 1)]) > 0;
      bool whole = std::find(damage.unreadable.begin(), damage.unreadable.end(), i) == damage.unreadable.end();
      if (i == 4) {
        EXPECT_FALSE(live) << "the deleted message came back";
      } else if (whole) {
        EXPECT_TRUE(live) << "message " << i << " is whole but not readable";
      }
    }
    for (const std::string& id : after)
      EXPECT_EQ(id.find("uncommit"), std::string::npos) << "the staged post came back";
  }
  // Check is clean, or names only the header the repair left alone.
  static void expectOnlyLeftAlone(const Damage& damage, const std::vector<std::string>& found) {
    if (!damage.leftAlone) {
      EXPECT_EQ(found, std::vector<std::string>{});
      return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("named by no index record"), std::string::npos) << found[0];
  }
  void expectSound(const Damage& damage) {
    JamScan scan = scanJam(path);
    EXPECT_EQ(scan.faults, std::vector<std::string>{});
    ReadBack read = readBack(path, kAreaTypeJam);
    ASSERT_TRUE(read.opened) << read.status.reason;
    expectOnlyLeftAlone(damage, read.problems);
    if (damage.headersIntact) {
      EXPECT_EQ(jamBytesOutsideHeaders(readFile(path + ".jhr")), std::vector<std::string>{});
      expectOnlyLeftAlone(damage, checkJamDocument(path, true).faults);
    }
    EXPECT_TRUE(fileExists(path + ".jlr"));
  }
};

TEST_F(JamRepair, EveryDamageKeepsWhatAReaderCouldReadAndLeavesASoundBase) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    JamBytes b = good;
    damage.apply(b);
    install(b);
    std::vector<std::string> before = jamLiveIdentities(scanJam(path));
    RepairReport dry;
    ASSERT_TRUE(repair(&dry, true).ok()) << "dry run";
    EXPECT_TRUE(installed() == b) << "the dry run changed the base";
    EXPECT_EQ(dry.backups, std::vector<std::string>{});
    RepairReport report;
    ASSERT_TRUE(repair(&report).ok());
    EXPECT_EQ(report.actions, dry.actions) << "the dry run planned something else";
    EXPECT_EQ(report.lost, dry.lost);
    if (damage.leftAlone) {
      ASSERT_EQ(report.lost.size(), 1u);
      EXPECT_NE(report.lost[0].find(damage.leftAlone), std::string::npos) << report.lost[0];
    }
    expectKept(before, damage);
    expectSound(damage);
    RepairReport again;
    ASSERT_TRUE(repair(&again).ok());
    EXPECT_EQ(again.actions, std::vector<std::string>{});
    if (std::string(damage.what) == "nothing") {
      EXPECT_EQ(report.backups, std::vector<std::string>{});
    }
    // A post goes after the repaired base and keeps it; a header left alone
    // keeps the base refused.
    std::vector<std::string> repaired = jamLiveIdentities(scanJam(path));
    Status posting = postOne(path, "All", "New", "new\r");
    ASSERT_EQ(posting.ok(), !damage.leftAlone) << posting.reason;
    std::vector<std::string> posted = jamLiveIdentities(scanJam(path));
    EXPECT_EQ(posted.size(), repaired.size() + (damage.leftAlone ? 0 : 1));
    for (const std::string& id : repaired) EXPECT_TRUE(std::count(posted.begin(), posted.end(), id) >= 1);
    clear();
  }
}

// The repair killed, or the power cut, at every change it makes: the base
// it leaves keeps what a reader could read before, and the next repair
// finishes the work.
TEST_F(JamRepair, CutShortAtAnyChangeTheNextRepairFinishes) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    forEachFaultPoint({.modes = {kKilled, kPowerCut, kTornWrite}}, [&](FaultPoint& point) {
      JamBytes b = good;
      damage.apply(b);
      install(b);
      std::vector<std::string> before = jamLiveIdentities(scanJam(path));
      ASSERT_TRUE(repairInChild(parseAreaSpec("!" + path), point.plan, &point.done));
      std::vector<std::string> between = jamLiveIdentities(scanJam(path));
      for (const std::string& id : before)
        EXPECT_TRUE(std::count(between.begin(), between.end(), id) >= 1) << "lost while cut short: " << id;
      RepairReport report;
      ASSERT_TRUE(repair(&report).ok());
      expectKept(before, damage);
      expectSound(damage);
      clear();
    });
  }
}

// Where the evidence allows two answers, or a file is not a regular file,
// the repair stops at once, says why, and changes no byte.
TEST_F(JamRepair, RefusesWhatItCannotDecideAndChangesNothing) {
  struct Refusal {
    const char* what;
    std::function<void(JamBytes&)> apply;
    std::function<void()> after;  // replaces a file once installed
    const char* reason;
  };
  std::string jdt = path + ".jdt";
  const Refusal refusals[] = {
      {"two unnamed headers carry the number of a broken record",
       [](JamBytes& b) {
         uint32_t h2 = headerOf(b, 1), end = headerOf(b, 2);
         b.jhr += b.jhr.substr(h2, end - h2);
         putLe(b.jdx, 12, uint32_t(b.jhr.size() + 8), 4);
       },
       [] {}, "cannot tell which"},
      {"the .jdt a FIFO", [](JamBytes&) {},
       [&] {
         ASSERT_EQ(unlink(jdt.c_str()), 0);
         ASSERT_EQ(mkfifo(jdt.c_str(), 0600), 0);
       },
       ""},
      {"the .jdt a link to /dev/null", [](JamBytes&) {},
       [&] {
         ASSERT_EQ(unlink(jdt.c_str()), 0);
         ASSERT_EQ(symlink("/dev/null", jdt.c_str()), 0);
       },
       ""},
  };
  for (const Refusal& refusal : refusals)
    for (bool dryRun : {true, false}) {
      SCOPED_TRACE(std::string(refusal.what) + (dryRun ? ", dry run" : ""));
      JamBytes b = good;
      refusal.apply(b);
      install(b);
      refusal.after();
      std::string jhr = readFile(path + ".jhr"), jdx = readFile(path + ".jdx");
      auto start = std::chrono::steady_clock::now();
      RepairReport report;
      Status status = repair(&report, dryRun);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "blocked";
      EXPECT_FALSE(status.ok());
      EXPECT_NE(status.reason.find(refusal.reason), std::string::npos) << status.reason;
      EXPECT_EQ(readFile(path + ".jhr"), jhr);
      EXPECT_EQ(readFile(path + ".jdx"), jdx);
      EXPECT_FALSE(fileExists(path + ".jhr.bak"));
      clear();
    }
}

// A post cut short leaves a commit record at the end of the .jdt: one whose
// index records are not all written is completed, one that never reached
// its index is undone (its headers are still marked deleted). A dry run
// reports it and writes nothing; the repair settles it first, then plans.
TEST_F(JamRepair, SettlesAnInterruptedCommitFirst) {
  int completed = 0, undone = 0;
  forEachFaultPoint({.modes = {kTornWrite}, .limit = 40}, [&](FaultPoint& point) {
    install(good);
    ChildOutcome outcome = runInChild(point.plan, [&] { return postOne(path, "All", "Six", "the sixth\r").ok(); });
    ASSERT_TRUE(outcome.completed() || outcome.crashed());
    point.done = outcome.completed();
    if (point.done) return;
    JamBytes cut = installed();
    std::vector<std::string> before = jamLiveIdentities(scanJam(path));
    RepairReport dry;
    ASSERT_TRUE(repair(&dry, true).ok());
    EXPECT_TRUE(installed() == cut) << "the dry run changed the base";
    std::string pending = dry.actions.empty() ? "" : dry.actions[0];
    bool completes = pending.find("will be completed by") != std::string::npos;
    bool undoes = pending.find("removes them") != std::string::npos;
    RepairReport report;
    ASSERT_TRUE(repair(&report).ok());
    expectKept(before, kDamages[0]);
    expectSound(kDamages[0]);
    std::vector<std::string> after = jamLiveIdentities(scanJam(path));
    auto sixth = std::count_if(after.begin(), after.end(),
                               [](const std::string& id) { return id.find("the sixth") != std::string::npos; });
    if (completes || undoes) {
      EXPECT_NE(report.actions[0].find("interrupted post was settled"), std::string::npos);
      EXPECT_EQ(sixth, completes ? 1 : 0);
    }
    completed += completes;
    undone += undoes;
    clear();
  });
  EXPECT_GT(completed, 0) << "no power cut left a commit to complete";
  EXPECT_GT(undone, 0) << "no power cut left a commit to undo";
}

TEST_F(JamRepair, BackupsHoldTheOldBytes) {
  JamBytes b = good;
  putLe(b.jhr, 12, 1, 4);
  b.jdx += "\x01\x02";
  install(b);
  RepairReport report;
  ASSERT_TRUE(repair(&report).ok());
  EXPECT_EQ(readFile(path + ".jhr.bak"), b.jhr);
  EXPECT_EQ(readFile(path + ".jdx.bak"), b.jdx);
  EXPECT_FALSE(fileExists(path + ".jdt.bak"));  // not changed, not copied
}

}  // namespace
