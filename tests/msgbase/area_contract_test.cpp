// The write contract every format keeps, proven over one table of the four
// formats. A run is open, lock, two parts, close (the commit). Faults are
// injected at change N for N = 1, 2, 3, ... until the run gets through:
//   - refused: the change (or an open, a lock or a listing)
//     reports EIO and changes nothing;
//   - killed: the process ends there, after writing half of a write;
//   - power cut: as killed, and every change no sync covered is lost (the
//     write in flight stores nothing, or half of it when torn).
// After any fault the area checks clean, holds every earlier message
// unchanged, the post whole or not at all (*.MSG: the parts numbered before the
// fault stay, each whole), and takes the next post. A refused change leaves
// an all-or-nothing area byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/jam_document_check.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

namespace {

// A file of another program in the area's directory; no post may touch it.
constexpr const char* kForeignFile = "0000ABCD.pkt";

struct FormatCase {
  const char* name;
  AreaFormat id;
  int typeCode;
  bool isBase;        // Squish and JAM: files made by kAreaCreate; else a directory
  bool allOrNothing;  // a failed post leaves nothing of itself
  bool takesLock;     // lockArea excludes other writers
  bool ordered;       // messages read back in posting order
  // What must hold of the files after a clean post of `messages` messages in
  // all; empty when it does.
  std::vector<std::string> (*tidy)(const std::string& path, size_t messages);
  // A crash in the middle of the index write may show the first messages of
  // a post; the next lock completes that post (JAM).
  bool completesTornPosts = false;
  // What the format's document forbids in the files as a crash may leave
  // them; null when the read-back above is all there is to judge.
  std::vector<std::string> (*atCrash)(const std::string& path) = nullptr;
};

uint32_t u32At(const std::string& bytes, size_t at) {
  return bytes.size() < at + 4 ? 0 : readU32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

std::vector<std::string> squishTidy(const std::string& path, size_t messages) {
  std::string sqd = readFile(path + ".sqd"), sqi = readFile(path + ".sqi");
  std::vector<std::string> wrong;
  if (sqd.size() != u32At(sqd, 120)) wrong.push_back(".sqd does not end at end_frame");
  if (sqi.size() != messages * 12) wrong.push_back(".sqi is not one record per message");
  return wrong;
}

std::vector<std::string> jamAtCrash(const std::string& path) { return checkJamDocument(path, false).faults; }

std::vector<std::string> jamTidy(const std::string& path, size_t messages) {
  std::vector<std::string> wrong = checkJamDocument(path, true).faults;
  if (readFile(path + ".jdx").size() != messages * 8) wrong.push_back(".jdx is not one record per message");
  // Every commit counts in ModCounter, so readers see that the base changed.
  if (u32At(readFile(path + ".jhr"), 8) < messages) wrong.push_back("ModCounter behind the messages");
  return wrong;
}

std::vector<std::string> nothingMore(const std::string&, size_t) { return {}; }

const FormatCase kFormats[] = {
    {.name = "Squish",
     .id = AreaFormat::squish,
     .typeCode = kAreaTypeSquish,
     .isBase = true,
     .allOrNothing = true,
     .takesLock = true,
     .ordered = true,
     .tidy = squishTidy},
    {.name = "Jam",
     .id = AreaFormat::jam,
     .typeCode = kAreaTypeJam | kAreaTypeEchomail,
     .isBase = true,
     .allOrNothing = true,
     .takesLock = true,
     .ordered = true,
     .tidy = jamTidy,
     .completesTornPosts = true,
     .atCrash = jamAtCrash},
    {.name = "MsgDir",
     .id = AreaFormat::msgDir,
     .typeCode = kAreaTypeMsgDir | kAreaTypeEchomail,
     .isBase = false,
     .allOrNothing = false,
     .takesLock = false,
     .ordered = true,
     .tidy = nothingMore},
    {.name = "Packet",
     .id = AreaFormat::packet,
     .typeCode = kAreaTypePacket | kAreaTypeEchomail,
     .isBase = false,
     .allOrNothing = true,
     .takesLock = false,
     .ordered = false,
     .tidy = nothingMore},
};

const AreaFormatInfo& formatInfo(AreaFormat id) {
  for (const AreaFormatInfo* info : areaFormats())
    if (info->id == id) return *info;
  std::abort();
}

// Every lock these tests take goes through here, so that the wait is one argument.
Status lockWaiting(Area* area, int waitSeconds) { return lockArea(area, waitSeconds); }

std::string textFor(const std::string& subject) { return "Text of " + subject + "\rsecond line\r"; }

void PrintTo(const FormatCase& format, std::ostream* out) { *out << format.name; }

using Files = std::map<std::string, std::string>;

struct AreaContract : ::testing::TestWithParam<FormatCase> {
  const FormatCase& format = GetParam();
  const AreaFormatInfo& info = formatInfo(format.id);
  ScratchDir root;
  std::string dir = root / "area";
  std::string path = format.isBase ? dir + "/base" : dir;
  std::vector<std::string> expected;  // subjects in order
  // The run a crash left committed to but unseen, which the next lock may complete.
  std::vector<std::string> completable;

  void SetUp() override {
    faultPlan = FaultPlan{};
    ASSERT_EQ(format.typeCode & ~kAreaTypeEchomail, info.typeCode) << "the case is not of its format";
    ASSERT_EQ(format.isBase, info.pathIsBase);
    makeDirs(dir);
    writeFile(dir + "/" + kForeignFile, "not ours");
    if (format.isBase) {
      Area* area = openAreaOrNull(path, kAreaCreate, format.typeCode);
      ASSERT_NE(area, nullptr);
      ASSERT_TRUE(closeArea(area).ok());
    }
    ASSERT_TRUE(postRun(parts("first")));
    expected = parts("first");
  }
  void TearDown() override { faultPlan = FaultPlan{}; }

  static std::vector<std::string> parts(const std::string& subject) { return {subject + " 1", subject + " 2"}; }

  Status open(Area** area) {
    PacketSetup setup{};
    setup.from = {2, 240, 5, 0};
    setup.to = {2, 240, 1, 0};
    std::strcpy(setup.echoTag, "TEST.ECHO");
    return openArea(path.c_str(), kAreaOpenExisting, format.typeCode, area, &setup);
  }

  // One run: open, lock, the parts, close.
  bool postRun(const std::vector<std::string>& subjects) {
    Area* area = nullptr;
    if (!open(&area).ok()) return false;
    bool ok = lockWaiting(area, 30).ok();
    for (const std::string& s : subjects)
      ok = ok && post(area, header("All", s.c_str()), "\x01MSGID: 2:240/5 1", textFor(s));
    return isStored(closeArea(area)) && ok;
  }

  // A failure after the commit point still leaves the post stored and visible.
  static bool isStored(const Status& closed) { return closed.ok() || closed.code == StatusCode::followUpFailed; }

  Files files() {
    Files out;
    std::vector<std::string> names;
    EXPECT_TRUE(listDirectory(dir, &names).ok());
    for (const std::string& name : names) out[name] = readFile(dir + "/" + name);
    return out;
  }

  // Subjects of every stored message; problems collects what is wrong.
  std::vector<std::string> stored(std::vector<std::string>* problems) {
    std::vector<StoredMessage> messages;
    if (info.needsPacketSetup) {  // the area is a directory of packets
      for (const auto& [name, bytes] : files()) {
        if (name == kForeignFile || name.size() != 12 || name.compare(8, 4, ".pkt") != 0) continue;
        PacketSummary summary;
        std::vector<PackedMessage> packed;
        Status status = readPacketFile(dir + "/" + name, &summary, &packed);
        if (!status.ok()) problems->push_back("packet unreadable: " + status.reason);
        for (const PackedMessage& m : packed) messages.push_back(m.stored);
      }
    } else {
      ReadBack area = readBack(path, format.typeCode);
      *problems = area.problems;
      if (!area.status.ok()) problems->push_back("unreadable: " + area.status.reason);
      messages = area.messages;
    }
    std::vector<std::string> subjects;
    for (const StoredMessage& m : messages) {
      subjects.push_back(m.header.subject);
      if (m.text != textFor(m.header.subject)) problems->push_back(std::string("text of ") + m.header.subject);
    }
    if (!format.ordered) std::sort(subjects.begin(), subjects.end());
    if (readFile(dir + "/" + kForeignFile) != "not ours") problems->push_back("another program's file changed");
    return subjects;
  }

  std::vector<std::string> plus(std::vector<std::string> list, const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
    if (!format.ordered) std::sort(list.begin(), list.end());
    return list;
  }

  // The area holds `expected` and then the first k messages of `post`: all
  // of them when the run reported success; for an all-or-nothing format,
  // whole runs of runSize messages. Adopts what is there into `expected`.
  void expectWholeOrNothing(const std::vector<std::string>& post, bool reportedOk, size_t runSize = 0) {
    size_t step = format.allOrNothing ? (runSize ? runSize : post.size()) : 1;
    std::vector<std::string> problems;
    std::vector<std::string> found = stored(&problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    std::vector<std::string> withAll = plus(expected, post);
    if (reportedOk) {
      EXPECT_EQ(found, withAll);
    }
    bool fits = found == plus(expected, {}) || found == withAll;
    for (size_t k = step; k < post.size(); k += step)
      fits = fits || found == plus(expected, std::vector<std::string>(post.begin(), post.begin() + long(k)));
    if (!fits && format.completesTornPosts) {
      // The first k messages of a run are visible: the next lock completes the run.
      for (size_t k = 1; k < post.size(); k++) {
        if (found != plus(expected, std::vector<std::string>(post.begin(), post.begin() + long(k)))) continue;
        size_t whole = (k + step - 1) / step * step;
        expected = plus(expected, std::vector<std::string>(post.begin(), post.begin() + long(whole)));
        return;
      }
    }
    EXPECT_TRUE(fits) << found.size() << " messages: part of a post, or earlier ones changed";
    completable.clear();
    if (fits && format.completesTornPosts && !reportedOk) {
      // A crash after the index records but before the post became
      // visible: the next lock may complete the run after what was found.
      size_t kept = found.size() - expected.size();
      if (kept + step <= post.size()) completable.assign(post.begin() + long(kept), post.begin() + long(kept + step));
    }
    if (fits) expected = found;
  }

  // After a fault: the next run goes through, and the files are tidy again.
  void expectNextPostWorks(const std::string& subject) {
    ASSERT_TRUE(postRun(parts(subject)));
    std::vector<std::string> problems;
    std::vector<std::string> found = stored(&problems);
    if (!completable.empty() && found == plus(plus(expected, completable), parts(subject)))
      expected = plus(expected, completable);
    completable.clear();
    expected = plus(expected, parts(subject));
    EXPECT_EQ(found, expected);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(format.tidy(path, expected.size()), std::vector<std::string>{});
  }
};

TEST_P(AreaContract, RefusedChangeLeavesTheAreaAsItWas) {
  // A post makes several changes, each refused once.
  forEachFaultPoint({.modes = {kRefused}, .calls = kFaultAll & ~kFaultRead, .minPoints = 4}, [&](FaultPoint& point) {
    std::string tag = std::to_string(point.plan.failAt);
    Files before = files();
    std::vector<std::string> post = parts("refused " + tag);
    bool ok = false;
    bool met = metFault(point.plan, [&] { ok = postRun(post); });
    if (!ok && format.allOrNothing) {
      EXPECT_TRUE(files() == before) << "the files changed";
    }
    expectWholeOrNothing(post, ok);
    expectNextPostWorks("after " + tag);
    point.done = !met;
  });
}

TEST_P(AreaContract, KilledAtAnyChangeLeavesWholePostsOnly) {
  forEachFaultPoint({.modes = {kKilled}, .minPoints = 4}, [&](FaultPoint& point) {
    std::string tag = std::to_string(point.plan.failAt);
    std::vector<std::string> post = parts("killed " + tag);
    ChildOutcome child = runInChild(point.plan, [&] { return postRun(post); });
    ASSERT_TRUE(child.completed() || child.crashed()) << "child exit " << child.exitCode;
    if (format.atCrash) {
      EXPECT_EQ(format.atCrash(path), std::vector<std::string>{}) << "after the kill";
    }
    expectWholeOrNothing(post, child.completed());
    expectNextPostWorks("after " + tag);
    point.done = child.completed();
  });
}

// Two runs in a row under a power cut at change N: a run that reported
// success keeps its post.
TEST_P(AreaContract, PowerCutAtAnyChangeKeepsEveryReportedPost) {
  forEachFaultPoint({.modes = {kPowerCut, kTornWrite}, .limit = 200, .minPoints = 4}, [&](FaultPoint& point) {
    std::string tag = std::to_string(point.plan.failAt) + (point.plan.tornWrite ? " torn" : "");
    std::vector<std::vector<std::string>> runs = {parts("cut " + tag + " run 0"), parts("cut " + tag + " run 1")};
    ChildOutcome child = runInChild(point.plan, [&] {
      for (const std::vector<std::string>& run : runs)
        if (postRun(run)) reportToParent(1);
      return true;
    });
    ASSERT_TRUE(child.completed() || child.crashed()) << "child exit " << child.exitCode;
    if (format.atCrash) {
      EXPECT_EQ(format.atCrash(path), std::vector<std::string>{}) << "at the cut";
    }
    std::vector<std::string> before = expected;
    expectWholeOrNothing(plus(runs[0], runs[1]), false, runs[0].size());
    size_t kept = expected.size() - before.size();
    EXPECT_GE(kept, child.reports.size() * 2) << "a reported post was lost";
    if (format.allOrNothing) {
      EXPECT_EQ(kept % 2, 0u) << "part of a run survived";
    }
    expectNextPostWorks("after " + tag);
    point.done = child.completed();
  });
}

// A run whose second part is refused commits nothing of itself.
TEST_P(AreaContract, RefusedPartDropsTheWholePost) {
  if (!format.allOrNothing) GTEST_SKIP() << "each *.MSG part is its own file; the parts before stay, as documented";
  Files before = files();
  Area* area = nullptr;
  ASSERT_TRUE(open(&area).ok());
  ASSERT_TRUE(lockWaiting(area, 30).ok());
  ASSERT_TRUE(post(area, header("All", "part 1"), "", "one\r"));
  Message* m = createMessage(area, 0, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(writeMessage(m, 1, nullptr, "text before header", 19, 19, 0, nullptr).ok());
  EXPECT_FALSE(closeMessage(m).ok());
  EXPECT_FALSE(post(area, header("All", "part 3"), "", "three\r"));  // later parts are refused too
  EXPECT_FALSE(closeArea(area).ok());                                // reports the refusal again; nothing was committed
  EXPECT_TRUE(files() == before);
}

TEST_P(AreaContract, ConcurrentWritersEachPostOnce) {
  const int writers = 6, runs = 6;
  std::vector<int> codes = runTogether(writers, [&](int w) {
    bool ok = true;
    for (int r = 0; r < runs; r++)
      ok = postRun(parts("writer " + std::to_string(w) + " run " + std::to_string(r))) && ok;
    return ok;
  });
  for (int code : codes) EXPECT_EQ(code, 0) << "a writer had a failed post";
  std::vector<std::string> problems;
  std::vector<std::string> found = stored(&problems);
  EXPECT_EQ(problems, std::vector<std::string>{});
  std::vector<std::string> all = expected;
  for (int w = 0; w < writers; w++)
    for (int r = 0; r < runs; r++) all = plus(all, parts("writer " + std::to_string(w) + " run " + std::to_string(r)));
  std::vector<std::string> sortedFound = found, sortedAll = all;
  std::sort(sortedFound.begin(), sortedFound.end());
  std::sort(sortedAll.begin(), sortedAll.end());
  EXPECT_EQ(sortedFound, sortedAll);
  EXPECT_EQ(format.tidy(path, found.size()), std::vector<std::string>{});
  if (format.allOrNothing && format.ordered) {
    // The parts of one post stand together.
    for (size_t k = 0; k + 1 < found.size(); k += 2)
      EXPECT_EQ(found[k].substr(0, found[k].size() - 2), found[k + 1].substr(0, found[k + 1].size() - 2)) << k;
  }
}

// Another holder's lock is busy within the wait, and staged messages stay
// unseen until the holder commits them.
TEST_P(AreaContract, HeldLockIsReportedAsBusy) {
  if (!format.takesLock) GTEST_SKIP() << "every post claims a new file name of its own; there is no lock to hold";
  Area* holder = nullptr;
  Area* other = nullptr;
  ASSERT_TRUE(open(&holder).ok());
  ASSERT_TRUE(open(&other).ok());
  ASSERT_TRUE(lockWaiting(holder, 1).ok());
  EXPECT_EQ(lockWaiting(other, 1).code, StatusCode::busy);
  ASSERT_TRUE(post(holder, header("All", "holder"), "", textFor("holder")));
  std::vector<std::string> problems;
  EXPECT_EQ(stored(&problems), expected);
  EXPECT_TRUE(closeArea(holder).ok());
  EXPECT_TRUE(closeArea(other).ok());  // nothing staged through it
  expected = plus(expected, {"holder"});
  EXPECT_EQ(stored(&problems), expected);
  EXPECT_EQ(problems, std::vector<std::string>{});
  expectNextPostWorks("later");
}

// A post without lockArea takes the lock itself and, since its messages are
// only staged, holds it until closeArea commits them.
TEST_P(AreaContract, PostWithoutLockAreaHoldsTheLockUntilClose) {
  if (!format.takesLock) GTEST_SKIP() << "every post claims a new file name of its own; there is no lock to hold";
  Area* casual = nullptr;
  Area* other = nullptr;
  ASSERT_TRUE(open(&casual).ok());
  ASSERT_TRUE(open(&other).ok());
  ASSERT_TRUE(post(casual, header("All", "casual"), "", textFor("casual")));
  EXPECT_EQ(lockWaiting(other, 1).code, StatusCode::busy);
  EXPECT_TRUE(closeArea(casual).ok());
  EXPECT_TRUE(lockWaiting(other, 1).ok());
  std::vector<uint32_t> numbers;
  ASSERT_TRUE(listMessages(other, &numbers).ok());
  EXPECT_EQ(numbers.size(), expected.size() + 1);
  EXPECT_TRUE(closeArea(other).ok());
  expected = plus(expected, {"casual"});
  std::vector<std::string> problems;
  EXPECT_EQ(stored(&problems), expected);
  EXPECT_EQ(problems, std::vector<std::string>{});
}

// Creation cut short at any change, by a failure or a kill, is finished by
// the next create; the area is never left unusable.
TEST_P(AreaContract, InterruptedCreateIsFinishedByTheNextOne) {
  if (!format.isBase) GTEST_SKIP() << "the area is a directory the sysop makes";
  forEachFaultPoint({.modes = {kRefused, kKilled}, .limit = 20, .minPoints = 2}, [&](FaultPoint& point) {
    bool kill = point.plan.crash;
    std::string fresh = dir + "/fresh" + std::to_string(point.plan.failAt) + (kill ? "k" : "r");
    auto create = [&] {
      Area* area = openAreaOrNull(fresh, kAreaCreate, format.typeCode);
      return area && closeArea(area).ok();
    };
    bool created = false;
    if (kill) {
      ChildOutcome child = runInChild(point.plan, create);
      ASSERT_TRUE(child.completed() || child.crashed()) << "child exit " << child.exitCode;
      created = child.completed();
    } else {
      (void)metFault(point.plan, [&] { created = create(); });
    }
    Area* area = openAreaOrNull(fresh, kAreaCreate, format.typeCode);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(checkArea(area), std::vector<std::string>{});
    EXPECT_TRUE(post(area, header("All", "first"), "", textFor("first")));
    EXPECT_TRUE(closeArea(area).ok());
    EXPECT_EQ(readBack(fresh, format.typeCode).messages.size(), 1u);
    point.done = created;
  });
}

INSTANTIATE_TEST_SUITE_P(Formats, AreaContract, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
