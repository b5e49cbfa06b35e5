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
#include "tests/support/test_support.h"
#include "tests/support/fault_loop.h"

namespace {

// Runs steps in a child under a power-cut plan that cuts at change cutAt;
// the child must not get past it.
void cutPowerIn(long cutAt, bool torn, const std::function<void()>& steps) {
  ChildOutcome child = runInChild(FaultPlan{.failAt = cutAt, .crash = true, .powerCut = true, .tornWrite = torn},
                                  [&] {
                                    steps();
                                    return true;
                                  });
  ASSERT_TRUE(child.crashed()) << "the power cut was never reached";
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  listDirectory(dir, &names);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PowerCutTest, OnlyWhatASyncCoveredSurvives) {
  ScratchDir dir;
  writeFile(dir / "old", "old bytes");  // durable before the plan: counts as synced
  writeFile(dir / "gone", "removed");
  writeFile(dir / "kept-gone", "removed and synced");
  cutPowerIn(6, false, [&] {
    File old, fresh, synced;
    openFile(dir / "old", kOpenWrite, &old);
    openFile(dir / "synced", kOpenWrite | kOpenCreate, &synced);
    writeAt(synced, "durable", 7, 0);                         // change 1
    syncFile(synced);                                         // 2
    syncDirectory(dir.path);                                  // 3
    removeFile(dir / "kept-gone");                            // 4
    syncDirectory(dir.path);                                  // 5: the removal is durable
    openFile(dir / "fresh", kOpenWrite | kOpenCreate, &fresh);
    writeAt(fresh, "lost", 4, 0);                             // 6: the cut
  });
  EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"gone", "old", "synced"}));
  EXPECT_EQ(readFile(dir / "synced"), "durable");

  // Unsynced changes of every kind, each undone.
  cutPowerIn(7, false, [&] {
    File old, fresh;
    openFile(dir / "old", kOpenWrite, &old);
    writeAt(old, "NEW", 3, 0);                                // 1: overwrite
    writeAt(old, " and more", 9, 9);                          // 2: growth
    openFile(dir / "fresh", kOpenWrite | kOpenCreate, &fresh);
    writeAt(fresh, "synced data, unsynced name", 26, 0);      // 3
    syncFile(fresh);                                          // 4: the name is still not durable
    linkNoReplace(dir / "old", dir / "linked");               // 5
    removeFile(dir / "gone");                                 // 6
    syncFile(old);                                            // 7: the cut, before the sync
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
      renameNoReplace(dir / "temp", dir / "final");  // 1
      if (synced) syncDirectory(dir.path);           // 2
      removeFile(dir / "final");                      // the cut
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
    openDirectoryHandle(dir.path, &handle);
    openFile(dir / "a", kOpenWrite | kOpenCreate | kOpenExclusive, &a);
    writeAt(a, "first", 5, 0);                               // change 1
    openFile(dir / "b", kOpenWrite | kOpenCreate | kOpenExclusive, &b);
    writeAt(b, "second", 6, 0);                              // 2
    syncFileSystem(handle);                                  // 3
    linkNoReplace(dir / "a", dir / "c");                     // 4: after it, lost
    writeAt(b, "SECOND", 6, 0);                              // 5: the cut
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
      openDirectoryHandle(dir.path, &handle);
      createNewTempFileIn(handle, "t-", ".tmp", &temp, &name);
      writeAt(temp, "whole", 5, 0);               // change 1
      closeFile(&temp);
      syncFileSystem(handle);                     // 2
      renameNoReplaceIn(handle, name, "final");   // 3
      removeFileIn(handle, "old");                // 4
      if (synced) syncOpenDirectory(handle);      // 5
      removeFileIn(handle, "final");              // the cut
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
      openFile(dir / "f", kOpenWrite, &file);
      writeAt(file, "ab", 2, 10);        // 1: unsynced, lost
      writeAt(file, "ABCDEFGH", 8, 0);   // 2: the cut
    });
    EXPECT_EQ(readFile(dir / "f"), torn ? "ABCD456789" : "0123456789");
  }
}

}  // namespace
