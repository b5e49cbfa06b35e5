// The MSGID sequencer's state file: what a reservation reads and stores, the
// files it refuses (and leaves alone), where the file lives, and a power cut
// at any change of a reservation, after which no serial already handed out
// is handed out again.
#include "compose/msgid_sequencer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/platform.h"
#include "tests/support/fault_loop.h"
#include "tests/support/test_support.h"

namespace {

struct ReserveCase {
  const char* what;
  const char* stored;  // nullptr: no file
  uint32_t clock;
  uint32_t count;
  uint32_t first;     // expected
  const char* after;  // file afterwards
};

const ReserveCase kReserveCases[] = {
    {"no file yet", nullptr, 0x100, 3, 0x100, "00000103\n"},
    {"empty file", "", 0x100, 1, 0x100, "00000101\n"},
    {"a first value cut short", "0000", 0x100, 1, 0x100, "00000101\n"},
    {"a value written by hand without its line end", "00000abc", 0x100, 1, 0xabc, "00000abd\n"},
    {"stored value ahead of the clock", "00000abc\n", 0x100, 157, 0xabc, "00000b59\n"},
    {"clock ahead of the stored value", "00000abc\n", 0xfff0, 2, 0xfff0, "0000fff2\n"},
    {"stored value equal to the clock", "0000fff0\n", 0xfff0, 1, 0xfff0, "0000fff1\n"},
    {"upper-case hex written by hand", "ABCDEF00\n", 0xabcd0000, 1, 0xabcdef00, "abcdef01\n"},
    // Serials come round after ffffffff: the values compare on the circle.
    {"a reservation that wraps", "fffffffe\n", 0xfffff000, 3, 0xfffffffe, "00000001\n"},
    {"stored value past the wrap, clock behind it", "00000010\n", 0xffffff00, 2, 0x10, "00000012\n"},
    {"clock ahead across the wrap", "fffffff0\n", 0x10, 1, 0x10, "00000011\n"},
    {"mixed case", "0000aBc0\n", 0x100, 1, 0xabc0, "0000abc1\n"},
};

TEST(MsgidSequencerTest, ReservesFromTheLaterOfClockAndStoredValue) {
  for (const ReserveCase& c : kReserveCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string path = dir / "new dir/deeper/msgid-serial";  // missing directories are made
    if (c.stored) {
      makeDirs(dir / "new dir/deeper");
      writeFile(path, c.stored);
    }
    uint32_t first = 0;
    ASSERT_TRUE(reserveSerials(path, c.count, c.clock, &first).ok());
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(readFile(path), c.after);
  }
}

// Runs that follow each other while the clock stays behind the serials,
// across ffffffff: no serial comes twice, and how far the stored value runs
// ahead of the clock is told.
TEST(MsgidSequencerTest, SerialsNeverRepeatAcrossTheWrap) {
  ScratchDir dir;
  writeFile(dir / "serial", "ffffff00\n");
  std::vector<uint32_t> handedOut;
  uint32_t clock = 0xfffffe00;
  uint32_t ahead = 0;
  for (int run = 0; run < 200; run++) {
    uint32_t first = 0;
    ASSERT_TRUE(reserveSerials(dir / "serial", 3, clock++, &first, false, &ahead).ok());
    for (uint32_t i = 0; i < 3; i++) handedOut.push_back(first + i);
  }
  std::vector<uint32_t> sorted = handedOut;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(handedOut.back(), 0xffffff00u + 599u);
  EXPECT_EQ(ahead, 0xffffff00u + 597u - (clock - 1));

  uint32_t first = 0;
  ASSERT_TRUE(reserveSerials(dir / "serial", 1, handedOut.back() + 1000, &first, false, &ahead).ok());
  EXPECT_EQ(first, handedOut.back() + 1000);
  EXPECT_EQ(ahead, 0u);  // the clock was taken
}

TEST(MsgidSequencerTest, UnusableFileIsReportedAndLeftAsItIs) {
  ScratchDir dir;
  const std::string damaged[] = {"hello", "0000abc\n", "00000abc\n\n", "0000 abc\n", "0000abcg\n"};
  for (const std::string& bytes : damaged) {
    writeFile(dir / "serial", bytes);
    uint32_t first = 7;
    Status status = reserveSerials(dir / "serial", 1, 0x100, &first);
    EXPECT_EQ(status.code, StatusCode::corrupt) << bytes;
    EXPECT_EQ(status.reason, dir / "serial: holds no serial (8 hex digits and a line end expected)");
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(readFile(dir / "serial"), bytes);  // never rewritten, so never lowered
  }
  uint32_t first = 0;
  EXPECT_FALSE(reserveSerials(dir.path, 1, 0x100, &first).ok());  // a directory
  writeFile(dir / "plain", "");
  EXPECT_FALSE(reserveSerials(dir / "plain/serial", 1, 0x100, &first).ok());  // below a file
  if (geteuid() != 0) {
    writeFile(dir / "locked", "00000001\n");
    chmod((dir / "locked").c_str(), 0444);
    Status status = reserveSerials(dir / "locked", 1, 0x100, &first);
    EXPECT_EQ(status.reason, dir / "locked: Permission denied");
  }
}

// One file for the node, whatever HOME says: runs by different users and
// from different HOMEs draw from one sequence.
TEST(MsgidSequencerTest, PathFromSequencerLineElseTheNodesFile) {
  std::string savedDir = environmentValue("QUILLOX_STATE_DIR"), savedHome = environmentValue("HOME");
  resetSettings();
  unsetenv("QUILLOX_STATE_DIR");
  for (const char* home : {"/home/sysop", "/root", "/nonexistent"}) {
    setenv("HOME", home, 1);
    EXPECT_EQ(sequencerPath(), nodeStateDirectoryFor(programPath(nullptr)) + "/msgid-serial");
  }
  setenv("QUILLOX_STATE_DIR", "/srv/fido/state", 1);
  EXPECT_EQ(sequencerPath(), "/srv/fido/state/msgid-serial");
  settings.sequencerPath = "/var/lib/quillox/serial";
  EXPECT_EQ(sequencerPath(), "/var/lib/quillox/serial");
  resetSettings();
  savedDir.empty() ? unsetenv("QUILLOX_STATE_DIR") : setenv("QUILLOX_STATE_DIR", savedDir.c_str(), 1);
  setenv("HOME", savedHome.c_str(), 1);
}

// An installed program finds the node's state below its own prefix, so that
// `cmake --install --prefix DIR` needs no rebuild; /usr and / keep it in /var.
// A program anywhere else (a build tree) uses the directory of the build.
TEST(MsgidSequencerTest, NodeStateDirectoryFollowsTheProgramsPrefix) {
  if (kStateSubdirectory[0] == '\0') GTEST_SKIP() << "this build fixes the state directory";
  const std::string sub = kStateSubdirectory, bin = kProgramSubdirectory;
  const struct {
    std::string program, expected;
  } cases[] = {
      {"/usr/" + bin + "/quillox", "/" + sub},
      {"/" + bin + "/quillox", "/" + sub},
      {"/usr/local/" + bin + "/quillox", "/usr/local/" + sub},
      {"/home/sysop/fido/" + bin + "/quillox", "/home/sysop/fido/" + sub},
      {"/home/sysop/src/quillox/build/quillox", kNodeStateDirectory},
      {"/home/sysop/cabin/quillox", kNodeStateDirectory},  // a name that only ends like the program folder
      {"quillox", kNodeStateDirectory},                    // no absolute path to go by
      {"", kNodeStateDirectory},
  };
  for (const auto& c : cases) EXPECT_EQ(nodeStateDirectoryFor(c.program), c.expected) << c.program;
}

// The node's directory comes with the install: a missing one is never made
// (so neither is a HOME that does not exist); a new node file is opened to
// every user, whatever the umask.
TEST(MsgidSequencerTest, NodeFileNeedsItsDirectoryAndIsShared) {
  ScratchDir dir;
  uint32_t first = 0;
  Status status = reserveSerials(dir / "missing/quillox/msgid-serial", 1, 0x100, &first, true);
  EXPECT_EQ(status.code, StatusCode::notFound);
  EXPECT_EQ(status.reason, dir / "missing/quillox" +
                               ": the MSGID sequencer's directory does not exist (the install makes it; or name a "
                               "file with Sequencer:)");
  EXPECT_FALSE(fileExists(dir / "missing"));

  mode_t savedMask = umask(077);
  ASSERT_TRUE(reserveSerials(dir / "msgid-serial", 2, 0x100, &first, true).ok());
  umask(savedMask);
  struct stat st;
  ASSERT_EQ(stat((dir / "msgid-serial").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_EQ(readFile(dir / "msgid-serial"), "00000102\n");
}

// Three reservations of 1000 serials in a child whose power fails at change
// N (in directories that do not exist yet). Whatever was handed out before the
// cut, the next reservation starts beyond it.
TEST(MsgidSequencerTest, PowerCutNeverHandsOutASerialTwice) {
  constexpr uint32_t kClock = 0x100, kCount = 1000;
  forEachFaultPoint({.modes = {kPowerCut, kTornWrite}, .limit = 40}, [&](FaultPoint& point) {
    ScratchDir dir;
    std::string path = dir / "state/quillox/msgid-serial";
    ChildOutcome child = runInChild(point.plan, [&] {
      for (int i = 0; i < 3; i++) {
        uint32_t first = 0;
        if (reserveSerials(path, kCount, kClock, &first).ok()) reportToParent(first);
      }
      return true;
    });
    ASSERT_TRUE(child.completed() || child.crashed()) << child.exitCode;
    const std::vector<uint32_t>& handedOut = child.reports;
    uint32_t next = 0;
    ASSERT_TRUE(reserveSerials(path, 1, kClock, &next).ok());
    for (uint32_t given : handedOut) EXPECT_GE(next, given + kCount);
    point.done = child.completed();
    if (point.done) {
      EXPECT_EQ(handedOut.size(), 3u);
    }
  });
}

}  // namespace
