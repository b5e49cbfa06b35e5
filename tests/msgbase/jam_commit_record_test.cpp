// A JAM post cut short, and what may settle it. The states come from real
// runs killed at a change of their commit: "unindexed" (headers written,
// marked deleted, no index record yet) and "unfinished" (the index written in
// part). Only the lock settles them, only with a commit record that matches
// the base in every field; reading commands report them and change no byte.
// The judge of the result is the independent JAM reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/recovery_record.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/jam_document_check.h"
#include "tests/support/jam_files.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

namespace {

using Files = JamFiles;

std::string textFor(const std::string& subject) { return "Text of " + subject + "\r"; }

bool postRun(const std::string& base, const std::vector<std::string>& subjects) {
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
  bool ok = area && lockArea(area).ok();
  for (const std::string& s : subjects) ok = ok && post(area, header("All", s.c_str()), "", textFor(s));
  return area && closeArea(area).ok() && ok;
}

std::string allNotes(const std::string& base) {
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
  if (!area) return "(not opened)";
  std::string out;
  for (const std::string& note : areaNotes(area)) out += note + "\n";
  (void)closeArea(area);
  return out;
}

struct JamCommitRecord : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "area";
  Files before;  // two stored messages

  Files files() { return readJamFiles(base); }
  void write(const Files& f) { writeJamFiles(base, f); }

  // One lock and close, as the start of a run settles what a crash left.
  // The base must open; true when the lock and the close went through.
  bool lockOnce() {
    Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
    EXPECT_NE(area, nullptr) << "the base did not open";
    if (!area) return false;
    bool locked = lockArea(area).ok();
    return closeArea(area).ok() && locked;
  }

  void SetUp() override {
    Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area).ok());
    ASSERT_TRUE(postRun(base, {"one", "two"}));
    before = files();
  }

  // The base as a run posting "three" and "four" leaves it when killed at
  // the last change after which the notes say `state`: the post's headers,
  // or its index records, all written.
  Files killedInto(const std::string& state) {
    Files found;
    forEachFaultPoint({.modes = {kKilled}, .limit = 40}, [&](FaultPoint& point) {
      write(before);
      ChildOutcome child = runInChild(point.plan, [&] { return postRun(base, {"three", "four"}); });
      point.done = child.completed();
      if (!point.done && allNotes(base).find(state) != std::string::npos) found = files();
    });
    EXPECT_FALSE(found.jhr.empty()) << "no run was killed into " << state;
    write(found);
    return found;
  }
};

const char* const kUnindexed = "no index record names";
const char* const kUnfinished = "will be completed by the next post or repair";

std::vector<std::string> readingCommands(const std::string& base) {
  std::vector<std::string> outputs;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"check", "!" + base}, std::vector<std::string>{"list", "!" + base},
        std::vector<std::string>{"show", "!" + base, "1"}}) {
    RunResult r = runProgram(quilloxAreaBinary(), args);
    outputs.push_back(r.out + r.err);
  }
  return outputs;
}

// Reading commands report an interrupted post and leave it; the lock then
// takes back a post without index records to the bytes before it, and
// completes one with some.
TEST_F(JamCommitRecord, InterruptedPostIsReportedByReadersAndSettledByTheLock) {
  for (const char* state : {kUnindexed, kUnfinished}) {
    SCOPED_TRACE(state);
    Files killed = killedInto(state);
    EXPECT_EQ(checkJamDocument(base, false).faults, std::vector<std::string>{});
    std::vector<std::string> outputs = readingCommands(base);
    for (const std::string& output : outputs) EXPECT_NE(output.find(state), std::string::npos) << output;
    EXPECT_TRUE(files() == killed) << "a reading command wrote";

    ASSERT_TRUE(lockOnce());
    JamDocument doc = checkJamDocument(base, true);
    EXPECT_EQ(doc.faults, std::vector<std::string>{});
    if (state == kUnindexed) {
      EXPECT_TRUE(files() == before) << "the staged bytes were not taken back";
    } else {
      ASSERT_EQ(doc.messages.size(), 4u);
      EXPECT_EQ(doc.messages[4], "four|" + textFor("four"));
    }
    EXPECT_EQ(allNotes(base), "");
  }
}

// The lock's own settling cut short by a power cut at any of its changes:
// the record still proves the post's bytes, and the next lock settles it.
TEST_F(JamCommitRecord, SettlingCutShortIsSettledByTheNextLock) {
  for (const char* state : {kUnindexed, kUnfinished}) {
    Files killed = killedInto(state);
    SCOPED_TRACE(std::string(state) + ", in the lock");
    forEachFaultPoint({.modes = {kPowerCut, kTornWrite}, .limit = 30}, [&](FaultPoint& point) {
      write(killed);
      ChildOutcome child = runInChild(point.plan, [&] {
        Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
        bool ok = area && lockArea(area).ok();
        return area && closeArea(area).ok() && ok;
      });
      ASSERT_TRUE(child.completed() || child.crashed()) << "child exit " << child.exitCode;
      EXPECT_EQ(checkJamDocument(base, false).faults, std::vector<std::string>{});
      ASSERT_TRUE(lockOnce());
      JamDocument doc = checkJamDocument(base, true);
      EXPECT_EQ(doc.faults, std::vector<std::string>{});
      EXPECT_EQ(doc.messages.size(), state == kUnindexed ? 2u : 4u);
      EXPECT_EQ(allNotes(base), "");
      point.done = child.completed();
    });
  }
}

// The record of a killed run, each field in turn made wrong (framing and
// checksum kept right): the lock applies none of them, check names the
// record, and no byte changes.
TEST_F(JamCommitRecord, ForgedRecordIsNeverApplied) {
  for (const char* state : {kUnindexed, kUnfinished}) {
    SCOPED_TRACE(state);
    Files killed = killedInto(state);
    // The body of the record that ends the .jdt.
    uint32_t bodyLength = readU32(reinterpret_cast<const uint8_t*>(killed.jdt.data()) + killed.jdt.size() - 12);
    size_t recordAt = killed.jdt.size() - bodyLength - kRecoveryFrameSize;
    std::vector<uint8_t> body(killed.jdt.begin() + long(recordAt + kRecoveryHeadSize),
                              killed.jdt.begin() + long(recordAt + kRecoveryHeadSize + bodyLength));
    const char* fields[] = {"BaseMsgNum",  "old ModCounter",      "old ActiveMsgs", "first record", "count",
                            "active",      "header start",        "header end",     "text start",   "record offset",
                            "first ToCRC", "first header offset", "second offset"};
    for (size_t field = 0; field < sizeof fields / sizeof fields[0]; field++) {
      SCOPED_TRACE(fields[field]);
      std::vector<uint8_t> forged = body;
      uint8_t* at = forged.data() + field * 4;
      if (field == 11) at = forged.data() + 40 + 4;
      if (field == 12) at = forged.data() + 48 + 4;
      writeU32(at, readU32(at) + (field == 6 || field == 11 ? 4 : 1));
      std::vector<uint8_t> record = encodeRecoveryRecord(RecoveryType::jamCommit, forged);
      Files f = killed;
      f.jdt.replace(recordAt, std::string::npos, std::string(record.begin(), record.end()));
      write(f);
      (void)lockOnce();  // refused or not, it must not apply the record
      EXPECT_TRUE(files() == f) << "the record was applied";
      std::string notes = allNotes(base);
      EXPECT_NE(notes.find("does not belong to this base"), std::string::npos) << notes;
      EXPECT_EQ(readingCommands(base).size(), 3u);
      EXPECT_TRUE(files() == f) << "a reading command wrote";
    }
  }
}

// A file system may grow the .jdx before the data reaches the disk: zeros
// where the post's records go, or a record cut short. The record proves
// them the post's, and the lock completes the index instead of refusing.
TEST_F(JamCommitRecord, TornIndexTailIsCompletedFromTheRecord) {
  Files killed = killedInto(kUnindexed);
  struct Tail {
    const char* what;
    size_t keep;   // bytes of the post's index records that reached the disk
    size_t zeros;  // zero bytes after them
  } tails[] = {{"two records of zeros", 0, 16},
               {"one record of zeros", 0, 8},
               {"first record, then zeros", 8, 8},
               {"three bytes of the first record", 3, 0},
               {"a record and a half", 12, 0}};
  // The records the post would have written, taken from a run that got through.
  ASSERT_TRUE(postRun(base, {"three", "four"}));
  std::string whole = files().jdx.substr(before.jdx.size());
  for (const Tail& tail : tails) {
    SCOPED_TRACE(tail.what);
    Files f = killed;
    f.jdx += whole.substr(0, tail.keep) + std::string(tail.zeros, '\0');
    write(f);
    EXPECT_NE(allNotes(base).find(kUnfinished), std::string::npos);
    ASSERT_TRUE(postRun(base, {"five"}));
    JamDocument doc = checkJamDocument(base, true);
    EXPECT_EQ(doc.faults, std::vector<std::string>{});
    EXPECT_EQ(doc.messages.size(), 5u);
    EXPECT_EQ(doc.messages[3], "three|" + textFor("three"));
    EXPECT_EQ(doc.messages[5], "five|" + textFor("five"));
  }
}

// An index that lost records while the .jhr still holds their headers: a
// post would append after messages no reader can reach, and a rebuilt index
// would bring them back in the place of the new one. Refused before any
// write, as damage.
TEST_F(JamCommitRecord, PostIntoALostIndexIsRefused) {
  struct Loss {
    const char* what;
    std::string jdx;
    const char* reason;
  } losses[] = {{"empty .jdx", "", "the index was lost"},
                {"last record gone", before.jdx.substr(0, 8), "named by no index record and not marked deleted"}};
  for (const Loss& loss : losses) {
    SCOPED_TRACE(loss.what);
    Files f = before;
    f.jdx = loss.jdx;
    write(f);
    Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
    ASSERT_NE(area, nullptr);
    Status locked = lockArea(area);
    EXPECT_EQ(locked.code, StatusCode::corrupt);
    EXPECT_NE(locked.reason.find(loss.reason), std::string::npos) << locked.reason;
    EXPECT_FALSE(post(area, header("All", "new"), "", "new\r"));
    (void)closeArea(area);
    EXPECT_TRUE(files() == f);
    std::string problems;
    for (const std::string& p : readBack(base, kAreaTypeJam).problems) problems += p;
    EXPECT_NE(problems.find(loss.reason), std::string::npos) << problems;
  }
  // A missing .jdx beside a whole .jhr is a lost file, not a missing base.
  write(before);
  ASSERT_EQ(std::remove((base + ".jdx").c_str()), 0);
  Area* area = nullptr;
  EXPECT_EQ(openArea(base.c_str(), kAreaOpenExisting, kAreaTypeJam, &area).code, StatusCode::corrupt);
  EXPECT_FALSE(fileExists(base + ".jdx"));
}

// The post is stored once its marks are cleared; a failure to cut the
// record afterwards is told as a follow-up failure, and the next lock cuts it.
TEST_F(JamCommitRecord, FailedCutOfTheRecordIsAFollowUpFailure) {
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(lockArea(area).ok());
  ASSERT_TRUE(post(area, header("All", "three"), "", textFor("three")));
  faultPlan = FaultPlan{.failAt = 1, .calls = kFaultTruncate};
  Status closed = closeArea(area);
  faultPlan = FaultPlan{};
  EXPECT_EQ(closed.code, StatusCode::followUpFailed) << closed.reason;
  EXPECT_EQ(checkJamDocument(base, true).messages.size(), 3u);
  EXPECT_GT(files().jdt.size(), before.jdt.size() + textFor("three").size());
  ASSERT_TRUE(postRun(base, {"four"}));
  EXPECT_EQ(files().jdt, before.jdt + textFor("three") + textFor("four"));
}

}  // namespace
