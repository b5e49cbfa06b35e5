// The records a Squish post leaves for its own recovery: an undo record when
// it trims to max_msg, a link record for the chain link after its commit.
// They are applied only when they are provably this base's (the header on
// disk byte for byte, every offset within the files), never by a command
// that only reads, and never where a reader counts (.sqi records, the chain).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/recovery_record.h"
#include "msgbase/squish_format.h"
#include "platform/fault_plan.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/posting.h"
#include "tests/support/squish_pending_trim.h"
#include "tests/support/test_support.h"

using namespace squish;

namespace {

uint32_t u32(const std::string& bytes, size_t at) {
  return readU32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}
void putU32(std::string* bytes, size_t at, uint32_t v) { writeU32(reinterpret_cast<uint8_t*>(&(*bytes)[at]), v); }

// The record in our framing that ends the bytes: where it starts, its body.
struct Tail {
  size_t start = 0;
  std::string body;
};
Tail tailRecord(const std::string& sqd) {
  uint32_t bodyLength = u32(sqd, sqd.size() - 12);
  Tail t;
  t.start = sqd.size() - bodyLength - kRecoveryFrameSize;
  t.body = sqd.substr(t.start + kRecoveryHeadSize, bodyLength);
  return t;
}
std::string framed(RecoveryType type, const std::string& body) {
  std::vector<uint8_t> record = encodeRecoveryRecord(type, std::vector<uint8_t>(body.begin(), body.end()));
  return std::string(record.begin(), record.end());
}

// What the check says of the base: problems, then notes.
std::vector<std::string> checkSays(const std::string& base, std::vector<std::string>* notes) {
  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  if (!area) return {"cannot open"};
  std::vector<std::string> problems = checkArea(area);
  *notes = areaNotes(area);
  (void)closeArea(area);
  return problems;
}

bool postRun(const std::string& base, const std::vector<std::string>& subjects) {
  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  if (!area) return false;
  bool ok = lockArea(area).ok();
  for (const std::string& s : subjects) ok = ok && post(area, header("All", s.c_str()), "", s + "\r");
  Status closed = closeArea(area);
  return ok && (closed.ok() || closed.code == StatusCode::followUpFailed);
}

// Open and lock, as the next post does; whether the lock was taken.
bool lockOnce(const std::string& base) {
  Area* area = openAreaOrNull(base.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  if (!area) return false;
  bool locked = lockArea(area).ok();
  (void)closeArea(area);
  return locked;
}

// Three messages, then a fourth post killed after its commit and before its
// chain link: the link record pending at end_frame.
struct PendingLink {
  std::string sqd, sqi;
};
PendingLink makePendingLink(const std::string& base) {
  Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
  if (!area) return {};
  (void)closeArea(area);
  if (!postRun(base, {"one", "two", "three"})) return {};
  const std::string sqd = readFile(base + ".sqd"), sqi = readFile(base + ".sqi");
  PendingLink found;
  forEachFaultPoint({.modes = {kKilled}, .limit = 50}, [&](FaultPoint& point) {
    writeFile(base + ".sqd", sqd);
    writeFile(base + ".sqi", sqi);
    runInChild(point.plan, [&] { return postRun(base, {"four"}); });
    std::string now = readFile(base + ".sqd");
    if (u32(now, kBaseNumMsgOffset) == 4 && now.size() > u32(now, kBaseEndFrameOffset) &&
        now.compare(now.size() - 8, 8, "QXRECSLK") == 0)
      found = {now, readFile(base + ".sqi")};
    point.done = !found.sqd.empty();
  });
  return found;
}

// One field of a recovery record's body made wrong; the framing and the
// checksum are made anew around it.
struct Forgery {
  const char* what;
  std::function<void(std::string* body)> change;
};

// Each forgery of `tail`, a record of `type`, framed after `kept` (the bytes
// before the record) and put under the lock: none is applied, so the bytes
// before the record stay and the index is the one given.
void expectNoForgeryApplied(const std::string& base, const std::string& kept, const Tail& tail, RecoveryType type,
                            const std::string& sqi, const std::vector<Forgery>& forgeries) {
  for (const Forgery& f : forgeries) {
    SCOPED_TRACE(f.what);
    std::string body = tail.body;
    f.change(&body);
    writeFile(base + ".sqd", kept + framed(type, body));
    writeFile(base + ".sqi", sqi);
    (void)lockOnce(base);
    EXPECT_TRUE(readFile(base + ".sqd").compare(0, kept.size(), kept) == 0) << "the record was applied";
    EXPECT_TRUE(readFile(base + ".sqi") == sqi) << "the record was applied";
  }
}

// A forged undo record is never applied: each field wrong in turn, in a
// record framed soundly, so that only the check of that field stops it.
TEST(SquishRecovery, ForgedUndoRecordsAreNeverApplied) {
  ScratchDir dir;
  std::string base = dir / "area";
  PendingTrim pending = makePendingTrim(base);
  ASSERT_FALSE(pending.sqd.empty());
  const Tail tail = tailRecord(pending.sqd);
  const std::string prefix = pending.sqd.substr(0, tail.start);
  const uint32_t frames = u32(tail.body, kUndoFrameCountOffset);
  ASSERT_GT(frames, 0u);
  const size_t indexHead = kUndoFramesOffset + size_t(frames) * kUndoFrameEntrySize;
  const size_t firstFrame = kUndoFramesOffset;

  std::vector<Forgery> forgeries = {
      {"another state of the header", [](std::string* b) { putU32(b, kBaseUidOffset, u32(*b, kBaseUidOffset) + 1); }},
      {"post end short of the record",
       [](std::string* b) { putU32(b, kUndoPostEndOffset, u32(*b, kUndoPostEndOffset) - 4); }},
      // The saved header claims the base header's bytes as its "new" ones, so
      // only the bounds check keeps 0xFF off the base header.
      {"frame at the base header",
       [&](std::string* b) {
         putU32(b, firstFrame + kUndoFrameAtOffset, 0);
         b->replace(firstFrame + kUndoFrameOldOffset, kFrameHeaderSize, std::string(kFrameHeaderSize, '\xFF'));
         b->replace(firstFrame + kUndoFrameNewOffset, kFrameHeaderSize, pending.sqd.substr(0, kFrameHeaderSize));
       }},
      {"frame past the post", [](std::string* b) { putU32(b, kUndoFramesOffset, u32(*b, kUndoPostEndOffset)); }},
      {"frame bytes that are not there",
       [&](std::string* b) {
         b->replace(firstFrame + kUndoFrameOldOffset, 2 * kFrameHeaderSize, std::string(2 * kFrameHeaderSize, 'x'));
       }},
      {"index records not up to num_msg", [&](std::string* b) { putU32(b, indexHead, u32(*b, indexHead) + 1); }},
      {"frame count beyond the body",
       [](std::string* b) { putU32(b, kUndoFrameCountOffset, u32(*b, kUndoFrameCountOffset) + 1); }},
  };
  expectNoForgeryApplied(base, prefix, tail, RecoveryType::squishUndo, pending.sqi, forgeries);
  // A torn or altered record fails its checksum.
  std::string altered = pending.sqd;
  altered[tail.start + kRecoveryHeadSize + kUndoFramesOffset + kUndoFrameOldOffset] ^= 1;
  writeFile(base + ".sqd", altered);
  writeFile(base + ".sqi", pending.sqi);
  (void)lockOnce(base);
  EXPECT_TRUE(readFile(base + ".sqi") == pending.sqi) << "a record with a wrong checksum was applied";
  // The sound record applies.
  writeFile(base + ".sqd", pending.sqd);
  ASSERT_TRUE(lockOnce(base));
  EXPECT_TRUE(readFile(base + ".sqd") == pending.sqdBefore);
  EXPECT_TRUE(readFile(base + ".sqi") == pending.sqiBefore);
}

// An undo record of an older state of this base, found after a later post,
// changes nothing and the check names it.
TEST(SquishRecovery, UndoRecordOfAnotherBaseStateIsLeftAloneAndNoted) {
  ScratchDir dir;
  std::string base = dir / "area";
  PendingTrim pending = makePendingTrim(base);
  ASSERT_FALSE(pending.sqd.empty());
  const Tail tail = tailRecord(pending.sqd);
  writeFile(base + ".sqd", pending.sqdBefore);
  writeFile(base + ".sqi", pending.sqiBefore);
  ASSERT_TRUE(postRun(base, {"later"}));
  const std::string sqd = readFile(base + ".sqd"), sqi = readFile(base + ".sqi");
  writeFile(base + ".sqd", sqd + pending.sqd.substr(tail.start));
  std::vector<std::string> notes;
  EXPECT_EQ(checkSays(base, &notes), std::vector<std::string>{});
  ASSERT_EQ(notes.size(), 2u);  // the leftover past end_frame, and what it is
  EXPECT_NE(notes[1].find("left alone"), std::string::npos) << notes[1];
  ASSERT_TRUE(lockOnce(base));
  EXPECT_TRUE(readFile(base + ".sqd") == sqd) << "more than the leftover past end_frame changed";
  EXPECT_TRUE(readFile(base + ".sqi") == sqi);
}

// A forged link record is never completed: the frame it names keeps its link.
TEST(SquishRecovery, ForgedLinkRecordsAreNeverCompleted) {
  ScratchDir dir;
  std::string base = dir / "area";
  PendingLink pending = makePendingLink(base);
  ASSERT_FALSE(pending.sqd.empty()) << "no crash left a link pending";
  const Tail tail = tailRecord(pending.sqd);
  ASSERT_EQ(tail.start, u32(pending.sqd, kBaseEndFrameOffset));
  const std::string frames = pending.sqd.substr(0, tail.start);
  std::vector<Forgery> forgeries = {
      {"another state of the header", [](std::string* b) { putU32(b, kBaseUidOffset, u32(*b, kBaseUidOffset) + 1); }},
      {"from the base header", [](std::string* b) { putU32(b, kLinkFromOffset, 0); }},
      {"to past the frames", [&](std::string* b) { putU32(b, kLinkToOffset, uint32_t(tail.start)); }},
      {"to a frame that does not link back",
       [&](std::string* b) { putU32(b, kLinkToOffset, u32(*b, kBaseBeginFrameOffset)); }},
  };
  expectNoForgeryApplied(base, frames, tail, RecoveryType::squishLink, pending.sqi, forgeries);
  writeFile(base + ".sqd", pending.sqd);
  ASSERT_TRUE(lockOnce(base));
  std::vector<std::string> notes;
  EXPECT_EQ(checkSays(base, &notes), std::vector<std::string>{});
  EXPECT_EQ(notes, std::vector<std::string>{});
  EXPECT_EQ(readFile(base + ".sqd").size(), tail.start);
}

// list, show, check and a dry run of repair leave every byte of a base as
// they found it, whatever recovery is pending, and say what is pending.
TEST(SquishRecovery, ReadingCommandsChangeNoByte) {
  ScratchDir dir;
  std::string trimmed = dir / "trim", linked = dir / "link", forged = dir / "forged";
  PendingTrim trim = makePendingTrim(trimmed);
  ASSERT_FALSE(trim.sqd.empty());
  PendingLink link = makePendingLink(linked);
  ASSERT_FALSE(link.sqd.empty());
  std::string forgedSqd = trim.sqd;
  forgedSqd[tailRecord(trim.sqd).start + kRecoveryHeadSize + kBaseUidOffset] ^= 1;  // wrong checksum
  writeFile(forged + ".sqd", forgedSqd);
  writeFile(forged + ".sqi", trim.sqi);
  struct Case {
    std::string base;
    const char* pendingSays;  // what check says is pending
  };
  for (const Case& c : {Case{trimmed, "taken back by the next post or repair"}, Case{linked, "the next lock completes"},
                        Case{forged, ""}}) {
    SCOPED_TRACE(c.base);
    const std::string sqd = readFile(c.base + ".sqd"), sqi = readFile(c.base + ".sqi");
    std::string said;
    for (std::vector<std::string> args : {std::vector<std::string>{"list"}, {"show"}, {"check"}, {"repair"}}) {
      args.push_back("$" + c.base);
      if (args[0] == "show") args.push_back("1");
      if (args[0] == "repair") args.push_back("--dry-run");
      RunResult r = runProgram(quilloxAreaBinary(), args);
      if (args[0] == "check") said = r.out + r.err;
      EXPECT_TRUE(readFile(c.base + ".sqd") == sqd && readFile(c.base + ".sqi") == sqi)
          << args[0] << " changed the base: " << r.out << r.err;
    }
    EXPECT_NE(said.find(c.pendingSays), std::string::npos) << said;
  }
}

// After a power cut at any point of a post, with or without a trim, a reader
// that sizes the index by the .sqi's length finds exactly the messages the
// committed header counts: no recovery bytes among the index records.
TEST(SquishRecovery, CommittedIndexHoldsOnlyIndexRecordsAtEveryCrashPoint) {
  for (uint32_t maxMsg : {0u, 3u}) {
    ScratchDir dir;
    std::string base = dir / "area";
    Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area).ok());
    ASSERT_TRUE(postRun(base, {"one", "two", "three"}));
    std::string sqd = readFile(base + ".sqd");
    putU32(&sqd, kBaseMaxMsgOffset, maxMsg);
    const std::string sqi = readFile(base + ".sqi");
    SCOPED_TRACE("max_msg " + std::to_string(maxMsg));
    forEachFaultPoint({.modes = {kPowerCut, kTornWrite}, .minPoints = 4}, [&](FaultPoint& point) {
      writeFile(base + ".sqd", sqd);
      writeFile(base + ".sqi", sqi);
      ChildOutcome child = runInChild(point.plan, [&] { return postRun(base, {"four a", "four b"}); });
      std::string after = readFile(base + ".sqd");
      bool committed = u32(after, kBaseUidOffset) != u32(sqd, kBaseUidOffset);
      if (committed) {
        EXPECT_EQ(readFile(base + ".sqi").size(), size_t(u32(after, kBaseNumMsgOffset)) * kIndexRecordSize);
      }
      point.done = child.completed();
    });
  }
}

// A post into a base whose index is lost is refused before it writes,
// as damage for repair to mend.
TEST(SquishRecovery, PostIntoABaseWithoutItsIndexIsRefused) {
  ScratchDir dir;
  std::string base = dir / "area";
  Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(closeArea(area).ok());
  ASSERT_TRUE(postRun(base, {"one"}));
  ASSERT_EQ(::unlink((base + ".sqi").c_str()), 0);
  const std::string sqd = readFile(base + ".sqd");
  writeFile(dir / "text.txt", "To: All\nSubj: lost\n\nbody\n");
  RunResult r = runProgram(quilloxBinary(), {"-T" + dir / "text.txt", "-A2:240/5", "-M$" + base});
  EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
  EXPECT_NE(r.err.find("index"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("quillox-area repair"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
  EXPECT_TRUE(readFile(base + ".sqd") == sqd);
  EXPECT_FALSE(fileExists(base + ".sqi"));
}

}  // namespace
