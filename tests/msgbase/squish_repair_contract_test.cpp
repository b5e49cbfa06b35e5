// The Squish repair contract, judged by an independent reader of the files
// (tests/support/squish_reader_scan.h) on bases made by posts: every message
// a reader could read before the repair is there after it, nothing deleted
// or never committed comes back, check is clean (or the repair stopped and
// changed no byte), and every byte from the base header to the end of the
// frames lies in a frame of the message chain or the free chain. The same
// table runs again with the repair killed, or the power cut, at every call
// that changes a file, each end state finished by the next repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/fault_plan.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/posting.h"
#include "tests/support/repair_runs.h"
#include "tests/support/squish_reader_scan.h"
#include "tests/support/test_support.h"

namespace {

void putLe(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
  return v;
}

struct Files {
  std::string sqd, sqi;
  bool sqiMissing = false;
  uint32_t frame(int message) const { return le32(sqi, size_t(message - 1) * 12); }  // 1-based, from the sound index
};

// Posts `count` messages one run at a time ("Message N", "body N"). With
// maxMsg set the base keeps that many, so the oldest frames go to the free
// chain.
Files makeBase(const std::string& path, int count, uint32_t maxMsg = 0) {
  Area* area = nullptr;
  EXPECT_TRUE(openArea(path.c_str(), kAreaCreate, kAreaTypeSquish, &area).ok());
  EXPECT_TRUE(closeArea(area).ok());
  if (maxMsg > 0) {
    std::string sqd = readFile(path + ".sqd");
    putLe(sqd, 124, maxMsg, 4);
    writeFile(path + ".sqd", sqd);
  }
  for (int n = 1; n <= count; n++) {
    EXPECT_TRUE(openArea(path.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area).ok());
    EXPECT_TRUE(lockArea(area).ok());
    std::string subject = "Message " + std::to_string(n);
    EXPECT_TRUE(post(area, header("All", subject.c_str()), "", "body " + std::to_string(n) + "\r"));
    EXPECT_TRUE(closeArea(area).ok());
  }
  return {readFile(path + ".sqd"), readFile(path + ".sqi")};
}

std::string key(int n) { return "Message " + std::to_string(n) + "|All||body " + std::to_string(n) + "\r"; }

struct Damage {
  const char* what;
  int posts;
  uint32_t maxMsg;
  void (*apply)(Files& f);
  std::vector<int> kept;  // the messages (by post number) the repair keeps, in order
};

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int n = from; n <= to; n++) out.push_back(n);
  return out;
}

const std::vector<Damage>& damages() {
  static const std::vector<Damage> table = {
      {"nothing", 5, 0, [](Files&) {}, range(1, 5)},
      {"header counts and frame pointers zeroed", 8, 0,
       [](Files& f) {
         for (size_t at : {4, 8, 104, 108, 120}) putLe(f.sqd, at, 0, 4);
       },
       range(1, 8)},
      {"first block zeroed", 5, 0, [](Files& f) { f.sqd.replace(0, 256, std::string(256, '\0')); }, range(1, 5)},
      {"end_frame at the frame of message 6 of 8", 8, 0, [](Files& f) { putLe(f.sqd, 120, f.frame(6), 4); },
       range(1, 8)},
      {"index one record short, message 7 links nowhere", 8, 0,
       [](Files& f) {
         putLe(f.sqd, f.frame(7) + 4, 0, 4);
         f.sqi.resize(7 * 12);
       },
       range(1, 8)},
      {"index one record short, message 4 links nowhere", 8, 0,
       [](Files& f) {
         putLe(f.sqd, f.frame(4) + 4, 0, 4);
         f.sqi.resize(7 * 12);
       },
       range(1, 8)},
      {"index one record short, last_frame at message 7", 8, 0,
       [](Files& f) {
         putLe(f.sqd, 108, f.frame(7), 4);
         f.sqi.resize(7 * 12);
       },
       range(1, 8)},
      {"msg_length of message 3 past its frame", 5, 0, [](Files& f) { putLe(f.sqd, f.frame(3) + 16, 0xFFFF, 4); },
       range(1, 5)},
      {"msg_length of message 3 short of its header", 5, 0, [](Files& f) { putLe(f.sqd, f.frame(3) + 16, 12, 4); },
       range(1, 5)},
      {"signature of message 3 damaged", 5, 0, [](Files& f) { putLe(f.sqd, f.frame(3), 0x12345678, 4); }, range(1, 5)},
      {"signature of the last message damaged", 5, 0, [](Files& f) { putLe(f.sqd, f.frame(5), 0, 4); }, range(1, 5)},
      {"index lost", 5, 0, [](Files& f) { f.sqiMissing = true; }, range(1, 5)},
      {"free chain broken: a free frame links nowhere", 8, 5,
       [](Files& f) { putLe(f.sqd, le32(f.sqd, 112) + 4, 0, 4); }, range(4, 8)},
      {"free chain broken: free_frame names a message", 8, 5, [](Files& f) { putLe(f.sqd, 112, f.frame(1), 4); },
       range(4, 8)},
      {"free chain dropped from the header", 8, 5,
       [](Files& f) {
         putLe(f.sqd, 112, 0, 4);
         putLe(f.sqd, 116, 0, 4);
       },
       range(4, 8)},
      {"the last unused frame runs over message 4", 8, 5,
       [](Files& f) {
         uint32_t last = le32(f.sqd, 116);
         putLe(f.sqd, last + 12, f.frame(2) - last - 28, 4);
       },
       range(4, 8)},
      {"frame header of message 3 destroyed",
       5,
       0,
       [](Files& f) { f.sqd.replace(f.frame(3), 28, std::string(28, '\xEE')); },
       {1, 2, 4, 5}},
      {"message 5 never committed", 5, 0,
       [](Files& f) {
         // The header as it was before the fifth post, which staged its
         // frame and its index record and died before the commit.
         putLe(f.sqd, 4, 4, 4);
         putLe(f.sqd, 8, 4, 4);
         putLe(f.sqd, 20, 5, 4);
         putLe(f.sqd, 108, f.frame(4), 4);
         putLe(f.sqd, 120, f.frame(5), 4);
         putLe(f.sqd, f.frame(4) + 4, 0, 4);
       },
       range(1, 4)},
  };
  return table;
}

struct SquishRepairContract : ::testing::Test {
  ScratchDir dir;
  void TearDown() override { faultPlan = FaultPlan{}; }

  // The damaged base of one case, made once and kept as bytes.
  Files damaged(const Damage& d) {
    std::string path = dir / "made";
    (void)removeFile(path + ".sqd");
    (void)removeFile(path + ".sqi");
    Files f = makeBase(path, d.posts, d.maxMsg);
    d.apply(f);
    return f;
  }
  static std::string install(const std::string& path, const Files& f) {
    makeDirs(path.substr(0, path.rfind('/')));
    writeFile(path + ".sqd", f.sqd);
    if (!f.sqiMissing) writeFile(path + ".sqi", f.sqi);
    return path;
  }
  static Status repair(const std::string& path, RepairReport* report, bool dryRun = false) {
    return repairOnce(parseAreaSpec("$" + path), report, dryRun);
  }

  // Judges the base at path after a repair of `before`.
  static void judge(const std::string& path, const Files& before, const Damage& d) {
    ReaderScan was = readAsReaders(before.sqd, before.sqiMissing ? "" : before.sqi);
    std::string sqd = readFile(path + ".sqd"), sqi = readFile(path + ".sqi");
    ReaderScan now = readAsReaders(sqd, sqi);
    std::vector<std::string> want;
    for (int n : d.kept) want.push_back(key(n));
    std::vector<std::string> byIndex, byChain;
    for (const ReaderMessage& m : now.byIndex) byIndex.push_back(m.key());
    for (const ReaderMessage& m : now.byChain) byChain.push_back(m.key());
    EXPECT_EQ(byIndex, want);
    EXPECT_EQ(byChain, want);
    std::vector<std::string> after = now.readable();
    for (const std::string& k : was.readable())
      EXPECT_NE(std::find(after.begin(), after.end(), k), after.end()) << "readable before, gone after: " << k;
    EXPECT_EQ(walkFrameOwnership(sqd), std::vector<std::string>{});
    ReadBack read = readBack(path, kAreaTypeSquish);
    EXPECT_TRUE(read.opened) << read.status.reason;
    EXPECT_EQ(read.problems, std::vector<std::string>{});
  }
};

TEST_F(SquishRepairContract, EveryDamageKeepsWhatAReaderCouldRead) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.what);
    Files before = damaged(d);
    std::string path = install(dir / "base/area", before);
    // A dry run changes no byte and tells what the real run then does.
    RepairReport dry;
    ASSERT_TRUE(repair(path, &dry, true).ok());
    EXPECT_EQ(readFile(path + ".sqd"), before.sqd);
    EXPECT_EQ(fileExists(path + ".sqi"), !before.sqiMissing);
    if (!before.sqiMissing) {
      EXPECT_EQ(readFile(path + ".sqi"), before.sqi);
    }
    RepairReport report;
    ASSERT_TRUE(repair(path, &report).ok()) << d.what;
    EXPECT_FALSE(report.changeFailed);
    EXPECT_EQ(dry.actions, report.actions);
    EXPECT_EQ(dry.lost, report.lost);
    for (const std::string& line : report.actions) EXPECT_EQ(line.find("repair stopped"), std::string::npos) << line;
    // Only a destroyed frame is a loss; a message never committed is not.
    EXPECT_EQ(report.lost.size(), std::string(d.what).find("destroyed") == std::string::npos ? 0u : 1u);
    judge(path, before, d);
    RepairReport again;
    ASSERT_TRUE(repair(path, &again).ok());
    EXPECT_EQ(again.actions, std::vector<std::string>{});
    if (std::string(d.what) == "nothing") {
      EXPECT_EQ(report.actions, std::vector<std::string>{});
    }
    std::vector<std::string> names;
    ASSERT_TRUE(listDirectory(dir / "base", &names).ok());
    for (const std::string& name : names) ASSERT_TRUE(removeFile(dir / ("base/" + name)).ok());
  }
}

// Killed, or the power cut (with and without a torn write), at every call
// of the repair that changes a file: the next repair ends with the same
// messages and a sound base.
TEST_F(SquishRepairContract, ACrashAtAnyPointIsFinishedByTheNextRepair) {
  int run = 0;
  for (const Damage& d : damages()) {
    Files before = damaged(d);
    SCOPED_TRACE(d.what);
    forEachFaultPoint({.modes = {kKilled, kPowerCut, kTornWrite}, .limit = 200}, [&](FaultPoint& point) {
      std::string path = install(dir / ("run" + std::to_string(run++) + "/area"), before);
      ASSERT_TRUE(repairInChild(parseAreaSpec("$" + path), point.plan, &point.done));
      RepairReport report;
      ASSERT_TRUE(repair(path, &report).ok());
      judge(path, before, d);
    });
    if (HasFailure()) return;
  }
}

// Two message frames that the index and the frames themselves place over
// each other: which one holds the message cannot be told, so the repair
// changes nothing and says why.
TEST_F(SquishRepairContract, OverlappingMessagesStopTheRepairWithNothingChanged) {
  Files f = makeBase(dir / "made", 5);
  // Inside message 2's header record, a frame header that fits the file; index
  // record 3 names it.
  uint32_t inside = f.frame(2) + 28 + 150;
  std::string fake = f.sqd.substr(f.frame(3), 28);
  f.sqd.replace(inside, 28, fake);
  putLe(f.sqi, 2 * 12, inside, 4);
  std::string path = install(dir / "base/area", f);
  RepairReport report;
  ASSERT_TRUE(repair(path, &report).ok());
  ASSERT_FALSE(report.actions.empty());
  EXPECT_EQ(report.actions[0].rfind("repair stopped, nothing was changed: ", 0), 0u) << report.actions[0];
  EXPECT_EQ(readFile(path + ".sqd"), f.sqd);
  EXPECT_EQ(readFile(path + ".sqi"), f.sqi);
  EXPECT_TRUE(report.backups.empty());
  EXPECT_FALSE(readBack(path, kAreaTypeSquish).problems.empty());
}

}  // namespace
