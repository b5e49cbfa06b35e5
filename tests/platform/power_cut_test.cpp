// Failure model under test: the power fails at a chosen call. Whatever a sync
// had not made durable is lost (file bytes and sizes as of the file's last
// syncFile, names as of their directory's last syncDirectory); a torn write
// leaves half of the write in flight. Each case runs in a forked child that
// crashes; the parent looks at what is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/fault_loop.h"
#include "tests/support/test_support.h"

namespace {

// Runs steps in a child under a power-cut plan that cuts at change cutAt;
// the child must not get past it. The steps chain their calls with &&, so
// one that fails before the cut ends the child without the crash.
void cutPowerIn(long cutAt, bool torn, const std::function<bool()>& steps) {
  ChildOutcome child =
      runInChild(FaultPlan{.failAt = cutAt, .crash = true, .powerCut = true, .tornWrite = torn}, steps);
  ASSERT_TRUE(child.crashed()) << "the power cut was never reached (child exit " << child.exitCode
                               << "; 1: a step before it failed)";
}

TEST(PowerCutTest, OnlyWhatASyncCoveredSurvives) {
  ScratchDir dir;
  writeFile(dir / "old", "old bytes");  // durable before the plan: counts as synced
  writeFile(dir / "gone", "removed");
  writeFile(dir / "kept-gone", "removed and synced");
  cutPowerIn(6, false, [&] {
    File old, fresh, synced;
    return openFile(dir / "old", kOpenWrite, &old).ok() &&
           openFile(dir / "synced", kOpenWrite | kOpenCreate, &synced).ok() &&
           writeAt(synced, "durable", 7, 0).ok() &&  // change 1
           syncFile(synced).ok() &&                  // 2
           syncDirectory(dir.path).ok() &&           // 3
           removeFile(dir / "kept-gone").ok() &&     // 4
           syncDirectory(dir.path).ok() &&           // 5: the removal is durable
           openFile(dir / "fresh", kOpenWrite | kOpenCreate, &fresh).ok() &&
           writeAt(fresh, "lost", 4, 0).ok();  // 6: the cut
  });
  EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"gone", "old", "synced"}));
  EXPECT_EQ(readFile(dir / "synced"), "durable");

  // Unsynced changes of every kind, each undone.
  cutPowerIn(7, false, [&] {
    File old, fresh;
    return openFile(dir / "old", kOpenWrite, &old).ok() && writeAt(old, "NEW", 3, 0).ok() &&  // 1: overwrite
           writeAt(old, " and more", 9, 9).ok() &&                                            // 2: growth
           openFile(dir / "fresh", kOpenWrite | kOpenCreate, &fresh).ok() &&
           writeAt(fresh, "synced data, unsynced name", 26, 0).ok() &&  // 3
           syncFile(fresh).ok() &&                                      // 4: the name is still not durable
           linkNoReplace(dir / "old", dir / "linked").ok() &&           // 5
           removeFile(dir / "gone").ok() &&                             // 6
           syncFile(old).ok();                                          // 7: the cut, before the sync
  });
  EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"gone", "old", "synced"}));
  EXPECT_EQ(readFile(dir / "old"), "old bytes");
  EXPECT_EQ(readFile(dir / "gone"), "removed");
}

// A rename is a directory change like any other: lost with its directory
// unsynced, kept once the directory is synced.
TEST(PowerCutTest, RenameLastsOnlyOnceItsDirectoryIsSynced) {
  for (bool synced : {false, true}) {
    SCOPED_TRACE(synced ? "directory synced" : "directory not synced");
    ScratchDir dir;
    writeFile(dir / "temp", "whole");
    cutPowerIn(synced ? 3 : 2, false, [&] {
      return renameNoReplace(dir / "temp", dir / "final").ok() &&  // 1
             (!synced || syncDirectory(dir.path).ok()) &&          // 2
             removeFile(dir / "final").ok();                       // the cut
    });
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{synced ? "final" : "temp"});
    EXPECT_EQ(readFile(dir / (synced ? "final" : "temp")), "whole");
  }
}

// One syncfs makes the bytes and names of every file on the file system
// durable; what comes after it is lost again.
TEST(PowerCutTest, FileSystemSyncCoversEveryFileAndName) {
  ScratchDir dir;
  cutPowerIn(5, false, [&] {
    File handle, a, b;
    return openDirectoryHandle(dir.path, &handle).ok() &&
           openFile(dir / "a", kOpenWrite | kOpenCreate | kOpenExclusive, &a).ok() &&
           writeAt(a, "first", 5, 0).ok() &&  // change 1
           openFile(dir / "b", kOpenWrite | kOpenCreate | kOpenExclusive, &b).ok() &&
           writeAt(b, "second", 6, 0).ok() &&           // 2
           syncFileSystem(handle).ok() &&               // 3
           linkNoReplace(dir / "a", dir / "c").ok() &&  // 4: after it, lost
           writeAt(b, "SECOND", 6, 0).ok();             // 5: the cut
  });
  EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(readFile(dir / "a"), "first");
  EXPECT_EQ(readFile(dir / "b"), "second");
}

// The calls on a directory held open are recorded like their path-based
// kin: a new file made durable by the file system's sync keeps its bytes, and
// its rename and a removal last only once the directory is synced.
TEST(PowerCutTest, NamesInADirectoryHeldOpenFollowTheSameRules) {
  for (bool synced : {false, true}) {
    SCOPED_TRACE(synced ? "directory synced" : "directory not synced");
    ScratchDir dir;
    writeFile(dir / "old", "old");
    cutPowerIn(synced ? 6 : 5, false, [&] {
      File handle, temp;
      std::string name;
      return openDirectoryHandle(dir.path, &handle).ok() &&
             createNewTempFileIn(handle, "t-", ".tmp", &temp, &name).ok() &&
             writeAt(temp, "whole", 5, 0).ok() &&                     // change 1
             closeFile(&temp).ok() && syncFileSystem(handle).ok() &&  // 2
             renameNoReplaceIn(handle, name, "final").ok() &&         // 3
             removeFileIn(handle, "old").ok() &&                      // 4
             (!synced || syncOpenDirectory(handle).ok()) &&           // 5
             removeFileIn(handle, "final").ok();                      // the cut
    });
    std::vector<std::string> names = namesIn(dir.path);
    if (synced) {
      EXPECT_EQ(names, std::vector<std::string>{"final"});
      EXPECT_EQ(readFile(dir / "final"), "whole");
    } else {
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[0], "old");
      EXPECT_EQ(names[1].compare(0, 2, "t-"), 0) << names[1];
      EXPECT_EQ(readFile(dir / names[1]), "whole");
    }
  }
}

TEST(PowerCutTest, TornWriteKeepsHalfOfTheWriteInFlightOnly) {
  for (bool torn : {false, true}) {
    ScratchDir dir;
    writeFile(dir / "f", "0123456789");
    cutPowerIn(2, torn, [&] {
      File file;
      return openFile(dir / "f", kOpenWrite, &file).ok() && writeAt(file, "ab", 2, 10).ok() &&  // 1: unsynced, lost
             writeAt(file, "ABCDEFGH", 8, 0).ok();                                              // 2: the cut
    });
    EXPECT_EQ(readFile(dir / "f"), torn ? "ABCD456789" : "0123456789");
  }
}

}  // namespace
