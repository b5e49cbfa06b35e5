// Squish bases that set max_msg: a post that would leave more messages than
// that deletes the oldest ones after the first skip_msg in the same
// transaction. The freed frames must form a sound free chain that the check
// accepts, and a failure, crash or power cut before the commit must leave the
// base as it was (after the next lock) or hold the whole trimmed post.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/posting.h"
#include "tests/support/squish_pending_trim.h"
#include "tests/support/test_support.h"

using namespace squish;

namespace {

uint32_t headerField(const std::string& base, uint32_t offset) {
  std::string sqd = readFile(base + ".sqd");
  return readU32(reinterpret_cast<const uint8_t*>(sqd.data()) + offset);
}

void createWithLimit(const std::string& base, uint32_t maxMsg, uint32_t skipMsg) {
  Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(closeArea(area).ok());
  std::string sqd = readFile(base + ".sqd");
  writeU32(reinterpret_cast<uint8_t*>(&sqd[124]), maxMsg);
  writeU32(reinterpret_cast<uint8_t*>(&sqd[12]), skipMsg);
  writeFile(base + ".sqd", sqd);
}

// One run: open, lock, every part, close.
bool postRun(const std::string& base, const std::vector<std::string>& subjects) {
  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  if (!area) return false;
  bool ok = lockArea(area).ok();
  for (const std::string& s : subjects) ok = ok && post(area, header("All", s.c_str()), "", "Text of " + s + "\r");
  // Stored, though a step after the commit (the chain links) may have failed.
  Status closed = closeArea(area);
  return (closed.ok() || closed.code == StatusCode::followUpFailed) && ok;
}

std::vector<std::string> subjectsIn(const std::string& base, std::vector<std::string>* problems) {
  ReadBack area = readBack(base, kAreaTypeSquish);
  *problems = area.problems;
  if (!area.status.ok()) problems->push_back(area.status.reason);
  std::vector<std::string> subjects;
  for (const StoredMessage& m : area.messages) subjects.push_back(m.header.subject);
  return subjects;
}

// Frames on the free chain, walked forwards from free_frame.
size_t freeFrames(const std::string& base) {
  std::string sqd = readFile(base + ".sqd");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sqd.data());
  size_t count = 0;
  for (uint32_t at = readU32(bytes + 112); at != 0 && count < 1000; at = readU32(bytes + at + 4)) {
    EXPECT_EQ(bytes[at + 24], 1) << "frame at " << at << " is not free";
    count++;
  }
  return count;
}

// What a reader that walks the message chain sees: the subjects from
// begin_frame along next_frame, as far as the links lead to message frames.
std::vector<std::string> chainWalk(const std::string& base) {
  std::string sqd = readFile(base + ".sqd");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sqd.data());
  std::vector<std::string> subjects;
  for (uint32_t at = readU32(bytes + 104); at != 0 && subjects.size() < 1000; at = readU32(bytes + at + 4)) {
    if (size_t(at) + 28 + 148 > sqd.size() || readU32(bytes + at) != 0xAFAE4453u || bytes[at + 24] != 0) {
      subjects.push_back("(no message frame)");
      break;
    }
    subjects.push_back(std::string(sqd.c_str() + at + 28 + 76, strnlen(sqd.c_str() + at + 28 + 76, 72)));
  }
  return subjects;
}

struct TrimCase {
  const char* name;
  uint32_t maxMsg, skipMsg;
  int posts, parts;
  std::vector<std::string> kept;  // "post.part"
};

TEST(SquishTrim, KeepsTheProtectedAndTheNewestMessages) {
  std::vector<TrimCase> cases = {
      {"max 5, skip 1", 5, 1, 10, 1, {"1.1", "7.1", "8.1", "9.1", "10.1"}},
      {"no skip", 5, 0, 10, 1, {"6.1", "7.1", "8.1", "9.1", "10.1"}},
      {"no limit", 0, 1, 6, 1, {"1.1", "2.1", "3.1", "4.1", "5.1", "6.1"}},
      // Three-part posts trim several messages at once.
      {"multi-part", 5, 1, 3, 3, {"1.1", "2.3", "3.1", "3.2", "3.3"}},
      // skip_msg >= max_msg: the protected ones stay, the newest post too.
      {"skip covers the limit", 3, 3, 6, 1, {"1.1", "2.1", "3.1", "6.1"}},
      // A post never deletes its own parts, even past the limit.
      {"post larger than the limit", 2, 0, 2, 3, {"2.1", "2.2", "2.3"}},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string base = dir / "area";
    createWithLimit(base, c.maxMsg, c.skipMsg);
    for (int p = 1; p <= c.posts; p++) {
      std::vector<std::string> parts;
      for (int q = 1; q <= c.parts; q++) parts.push_back(std::to_string(p) + "." + std::to_string(q));
      ASSERT_TRUE(postRun(base, parts)) << "post " << p;
    }
    std::vector<std::string> problems;
    EXPECT_EQ(subjectsIn(base, &problems), c.kept);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(chainWalk(base), c.kept);
    EXPECT_EQ(headerField(base, 4), c.kept.size());
    EXPECT_EQ(freeFrames(base), size_t(c.posts * c.parts) - c.kept.size());
    EXPECT_EQ(readFile(base + ".sqd").size(), headerField(base, 120));
    EXPECT_EQ(readFile(base + ".sqi").size(), c.kept.size() * 12);
  }
}

TEST(SquishTrim, AreaToolListsAndChecksATrimmedBase) {
  ScratchDir dir;
  std::string base = dir / "area";
  createWithLimit(base, 5, 1);
  for (int p = 1; p <= 10; p++) ASSERT_TRUE(postRun(base, {"post " + std::to_string(p)}));
  RunResult r = runProgram(quilloxAreaBinary(), {"check", "$" + base});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  r = runProgram(quilloxAreaBinary(), {"list", "$" + base});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> subjects;
  size_t start = 0;
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = r.out.substr(start, end - start);
    size_t tab = 0;
    for (int field = 0; field < 3; field++) tab = line.find('\t', tab) + 1;
    subjects.push_back(line.substr(0, line.find('\t')) + " " + line.substr(tab, line.find('\t', tab) - tab));
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"1 post 1", "2 post 7", "3 post 8", "4 post 9", "5 post 10"}));
}

// A two-part post into a base at its limit (max 3, skip 1, three messages)
// deletes two; a fault at every change of it, in four kinds.
TEST(SquishTrim, FaultAtAnyChangeOfATrimmingPost) {
  ScratchDir dir;
  std::string base = dir / "area";
  createWithLimit(base, 3, 1);
  for (const char* s : {"one", "two", "three"}) ASSERT_TRUE(postRun(base, {s}));
  const std::string sqdBefore = readFile(base + ".sqd"), sqiBefore = readFile(base + ".sqi");
  const std::vector<std::string> before = {"one", "two", "three"}, after = {"one", "four a", "four b"};

  forEachFaultPoint({.modes = {kRefused, kKilled, kPowerCut, kTornWrite}, .minPoints = 8}, [&](FaultPoint& point) {
    long n = point.plan.failAt;
    writeFile(base + ".sqd", sqdBefore);
    writeFile(base + ".sqi", sqiBefore);
    ChildOutcome child = runInChild(point.plan, [&] {
      bool ok = postRun(base, {"four a", "four b"});
      reportToParent(faultPlan.counted >= n);
      return ok;
    });
    ASSERT_TRUE(child.completed() || child.exitCode == 1 || child.crashed()) << "child exit " << child.exitCode;
    bool hit = child.crashed() || child.reports.at(0) != 0;
    if (child.exitCode == 1) {
      EXPECT_TRUE(readFile(base + ".sqd") == sqdBefore) << "the .sqd changed";
      EXPECT_TRUE(readFile(base + ".sqi") == sqiBefore) << "the .sqi changed";
    }
    // A chain walker meets committed messages only, though perhaps not all
    // of them until the next lock completes the link into the post.
    std::vector<std::string> walked = chainWalk(base);
    // Reading writes nothing, whatever the crash left; the lock settles it.
    const std::string sqdCrashed = readFile(base + ".sqd"), sqiCrashed = readFile(base + ".sqi");
    std::vector<std::string> problems;
    (void)subjectsIn(base, &problems);
    EXPECT_TRUE(readFile(base + ".sqd") == sqdCrashed && readFile(base + ".sqi") == sqiCrashed)
        << "a reader changed the base";
    Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(lockArea(area).ok());
    EXPECT_TRUE(closeArea(area).ok());
    std::vector<std::string> found = subjectsIn(base, &problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    if (child.completed())
      EXPECT_EQ(found, after);
    else
      EXPECT_TRUE(found == before || found == after) << found.size() << " messages";
    EXPECT_TRUE(walked.size() <= found.size() && std::equal(walked.begin(), walked.end(), found.begin()))
        << walked.size() << " walked, " << found.size() << " found";
    if (found == before) {
      // The lock put back every byte the trim had changed.
      EXPECT_TRUE(readFile(base + ".sqd") == sqdBefore) << "not back to the bytes before";
      EXPECT_TRUE(readFile(base + ".sqi") == sqiBefore) << "not back to the bytes before";
    }
    ASSERT_TRUE(postRun(base, {"five"}));
    EXPECT_EQ(chainWalk(base), subjectsIn(base, &problems)) << "the next lock did not complete the chain";
    EXPECT_EQ(subjectsIn(base, &problems).back(), "five");
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_LE(headerField(base, 4), 3u);
    point.done = !hit;
  });
}

// The lock looks at the first frames a trim would free; damage further
// into a large trim is found by the trim itself, before it changes a byte,
// and the post is taken back whole.
TEST(SquishTrim, DamageDeepInALargeTrimIsRefusedWithNothingWritten) {
  ScratchDir dir;
  std::string base = dir / "area";
  createWithLimit(base, 0, 0);
  std::vector<std::string> subjects;
  for (int i = 1; i <= 100; i++) subjects.push_back("m" + std::to_string(i));
  ASSERT_TRUE(postRun(base, subjects));
  std::string sqd = readFile(base + ".sqd");
  const std::string sqi = readFile(base + ".sqi");
  writeU32(reinterpret_cast<uint8_t*>(&sqd[kBaseMaxMsgOffset]), 2);
  uint32_t frame = readU32(reinterpret_cast<const uint8_t*>(sqi.data()) + 89 * kIndexRecordSize);  // message 90
  sqd[frame + kFrameTypeOffset] = 3;  // being changed by another program
  writeFile(base + ".sqd", sqd);
  EXPECT_FALSE(postRun(base, {"new"}));
  EXPECT_TRUE(readFile(base + ".sqd") == sqd) << "the .sqd changed";
  EXPECT_TRUE(readFile(base + ".sqi") == sqi) << "the .sqi changed";
}

// A trimming post that died before its commit leaves its undo record at the
// end of the .sqd. A read that fails while looking for it must end the lock
// with that failure: taken for "no undo pending", it would leave the trim's
// changes under the old header and the base refused as damaged.
TEST(SquishTrim, ReadErrorWhileLookingForTheUndoRecordIsReported) {
  ScratchDir dir;
  std::string base = dir / "area";
  PendingTrim pending = makePendingTrim(base);
  ASSERT_FALSE(pending.sqd.empty()) << "no crash left an undo record pending";
  // Every read of the look, in turn: the header, the record, the frames it
  // names; until the look gets through.
  const FaultLoop reads{.modes = {kRefused}, .calls = kFaultRead, .counted = "read", .limit = 50};
  forEachFaultPoint(reads, [&](FaultPoint& point) {
    writeFile(base + ".sqd", pending.sqd);
    writeFile(base + ".sqi", pending.sqi);
    File sqd, sqi;
    ASSERT_TRUE(openFile(base + ".sqd", kOpenWrite, &sqd).ok());
    ASSERT_TRUE(openFile(base + ".sqi", kOpenWrite, &sqi).ok());
    Status undone;
    bool hit = metFault(point.plan, [&] { undone = squishUndoTrim(sqd, sqi); });
    if (hit) {
      EXPECT_EQ(undone.code, StatusCode::ioError) << undone.reason;
      EXPECT_TRUE(readFile(base + ".sqd") == pending.sqd) << "changed after a failed look";
      // Once the disk reads again, the record puts every byte back.
      EXPECT_TRUE(squishUndoTrim(sqd, sqi).ok());
    }
    EXPECT_TRUE(closeFile(&sqd).ok());
    EXPECT_TRUE(closeFile(&sqi).ok());
    Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(lockArea(area).ok());
    EXPECT_TRUE(closeArea(area).ok());
    EXPECT_TRUE(readFile(base + ".sqd") == pending.sqdBefore) << "not back to the bytes before";
    EXPECT_TRUE(readFile(base + ".sqi") == pending.sqiBefore) << "not back to the bytes before";
    point.done = !hit;
  });
}

}  // namespace

// A trim that frees thousands of frames spread over megabytes of the .sqd
// (more than one read of the frame headers) links every one of them onto
// the free chain in index order, both ways; a power cut among its frame
// header writes is put back byte for byte by the next lock.
TEST(SquishTrim, LargeTrimFreesEveryFrameInOrderOrNone) {
  ScratchDir dir;
  std::string base = dir / "area";
  createWithLimit(base, 0, 0);
  {
    Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(lockArea(area).ok());
    for (int i = 1; i <= 3000; i++)
      ASSERT_TRUE(post(area, header("All", ("m" + std::to_string(i)).c_str()), "", std::string(1200, 'x') + "\r"));
    ASSERT_TRUE(closeArea(area).ok());
  }
  std::string sqd = readFile(base + ".sqd");
  writeU32(reinterpret_cast<uint8_t*>(&sqd[kBaseMaxMsgOffset]), 4);
  writeFile(base + ".sqd", sqd);
  const std::string sqdBefore = sqd, sqiBefore = readFile(base + ".sqi");
  ASSERT_GT(sqdBefore.size(), size_t(3) << 20);

  faultPlan = FaultPlan{.failAt = 1L << 40};
  ASSERT_TRUE(postRun(base, {"new"}));
  const long changes = faultPlan.counted;
  faultPlan = FaultPlan{};
  std::vector<std::string> problems;
  EXPECT_EQ(subjectsIn(base, &problems), (std::vector<std::string>{"m2998", "m2999", "m3000", "new"}));
  EXPECT_EQ(problems, std::vector<std::string>{});
  std::string after = readFile(base + ".sqd");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(after.data());
  const uint8_t* index = reinterpret_cast<const uint8_t*>(sqiBefore.data());
  uint32_t prev = 0, at = readU32(bytes + 112);
  for (uint32_t k = 0; k < 2997; k++, prev = at, at = readU32(bytes + at + 4)) {
    ASSERT_EQ(at, readU32(index + k * kIndexRecordSize)) << "free frame " << k;
    ASSERT_EQ(bytes[at + kFrameTypeOffset], kFrameTypeFree) << "free frame " << k;
    ASSERT_EQ(readU32(bytes + at + 8), prev) << "free frame " << k;
  }
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(readU32(bytes + 116), prev);

  // The frame header writes come shortly before the end of the post.
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "torn write" : "power cut");
    writeFile(base + ".sqd", sqdBefore);
    writeFile(base + ".sqi", sqiBefore);
    FaultPlan plan{.failAt = changes - 1000, .crash = true, .powerCut = true, .tornWrite = torn};
    ChildOutcome child = runInChild(plan, [&] { return postRun(base, {"new"}); });
    ASSERT_TRUE(child.crashed()) << "child exit " << child.exitCode;
    Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(lockArea(area).ok());
    EXPECT_TRUE(closeArea(area).ok());
    EXPECT_TRUE(readFile(base + ".sqd") == sqdBefore) << "not back to the bytes before";
    EXPECT_TRUE(readFile(base + ".sqi") == sqiBefore) << "not back to the bytes before";
  }
}
