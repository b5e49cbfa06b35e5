// Damaged Squish bases and the check before the first append of a run. Each
// fixture is a hand-made base of three messages and one free frame with one
// field changed; the failure model is a base that some other program (or a
// disk) left inconsistent. Damage where the post writes or what it builds
// on is refused under the lock, with nothing written; damage elsewhere is
// left exactly as it was and the post goes after it, so a post never makes
// a base worse. The full check agrees that each base is damaged.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/recovery_record.h"
#include "platform/fault_plan.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

using namespace squish_fixture;

namespace {

struct Damage {
  const char* what;
  void (*apply)(HandBase& b, const Layout& at);
};

// Damage a one-part post neither writes to nor builds on.
const Damage untouched[] = {
    {"middle frame links back to the first (a loop)",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kNext, at.first, 4); }},
    {"middle frame links to a frame that does not name it",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kNext, at.freed, 4); }},
    {"first frame skips the middle one",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.first + kNext, at.last, 4); }},
    {"middle frame prev link", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kPrev, 0, 4); }},
    {"middle frame marked in update", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kType, 3, 2); }},
    {"middle index record points at the free frame",
     [](HandBase& b, const Layout& at) { putLe(b.sqi, 12, at.freed, 4); }},
    {"middle index umsgid repeats", [](HandBase& b, const Layout&) { putLe(b.sqi, 16, 1, 4); }},
    {"free_frame names a message frame",
     [](HandBase& b, const Layout& at) {
       putLe(b.sqd, 112, at.middle, 4);
       putLe(b.sqd, 116, at.middle, 4);
     }},
    {"free frame typed as a message", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.freed + kType, 0, 2); }},
    {"free chain loops onto itself",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.freed + kNext, at.freed, 4); }},
    {"free chain ends before last_free", [](HandBase& b, const Layout& at) { putLe(b.sqd, 116, at.middle, 4); }},
};

// Damage at the end of the base, where every append links and numbers its
// messages.
const Damage atTheEnd[] = {
    {"last frame links on to the first",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.last + kNext, at.first, 4); }},
    {"last frame marked in update", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.last + kType, 3, 2); }},
    {"last index record points at the middle frame",
     [](HandBase& b, const Layout& at) { putLe(b.sqi, 24, at.middle, 4); }},
    {"last index umsgid not below uid", [](HandBase& b, const Layout&) { putLe(b.sqi, 28, 4, 4); }},
    {"last header record names another umsgid",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.last + 28 + 214, 9, 4); }},
    {"end_frame beyond the file",
     [](HandBase& b, const Layout&) { putLe(b.sqd, 120, uint32_t(b.sqd.size()) + 100, 4); }},
};

// With max_msg 3 the post deletes message 1: damage to it, to its
// neighbours on the chain or to the end of the free chain, where the trim
// writes.
const Damage atTheTrim[] = {
    {"deleted frame marked in update", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.first + kType, 3, 2); }},
    {"deleted frame has a prev link",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.first + kPrev, at.last, 4); }},
    {"deleted frame skips the middle one",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.first + kNext, at.last, 4); }},
    {"first index record points at the free frame",
     [](HandBase& b, const Layout& at) { putLe(b.sqi, 0, at.freed, 4); }},
    {"frame after the deleted one does not come back from it",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kPrev, at.last, 4); }},
    {"last_free typed as a message", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.freed + kType, 0, 2); }},
    {"last_free links on", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.freed + kNext, at.first, 4); }},
};

struct SquishVerify : ::testing::Test {
  ScratchDir dir;
  void TearDown() override { faultPlan = FaultPlan{}; }

  std::string install(const std::string& name, const HandBase& b) {
    writeFile(dir / (name + ".sqd"), b.sqd);
    writeFile(dir / (name + ".sqi"), b.sqi);
    return dir / name;
  }
  std::string bytesOf(const std::string& path) { return readFile(path + ".sqd") + readFile(path + ".sqi"); }
};

TEST_F(SquishVerify, SoundBaseTakesTheAppend) {
  std::string path = install("sound", fourFrameBase());
  ASSERT_TRUE(postOne(path).ok());
  ReadBack read = readBack(path, kAreaTypeSquish);
  EXPECT_EQ(read.messages.size(), 4u);
  EXPECT_EQ(read.problems, std::vector<std::string>{});
}

TEST_F(SquishVerify, DamageWhereThePostWritesIsRefusedWithTheBytesUnchanged) {
  for (bool trimming : {false, true}) {
    for (const Damage& d : trimming ? std::vector<Damage>(std::begin(atTheTrim), std::end(atTheTrim))
                                    : std::vector<Damage>(std::begin(atTheEnd), std::end(atTheEnd))) {
      SCOPED_TRACE(d.what);
      HandBase b = fourFrameBase();
      if (trimming) putLe(b.sqd, 124, 3, 4);  // max_msg
      HandBase before = b;
      d.apply(b, layoutOf(b));
      ASSERT_TRUE(b.sqd != before.sqd || b.sqi != before.sqi) << "changes nothing";
      std::string path = install(d.what, b);
      std::string bytes = bytesOf(path);

      Status status = postOne(path);
      EXPECT_EQ(status.code, StatusCode::corrupt) << status.reason;
      EXPECT_NE(status.reason.find(path + ".sqd: "), std::string::npos) << status.reason;
      std::string words = status.reason.substr(status.reason.find(".sqd: ") + 6);  // the path names the case
      for (const char* field : kSquishFieldNames) EXPECT_EQ(words.find(field), std::string::npos) << field;
      EXPECT_EQ(bytesOf(path), bytes);
      // Damage at the ends is refused by every open already.
      ReadBack read = readBack(path, kAreaTypeSquish);
      EXPECT_TRUE(!read.opened || !read.problems.empty()) << "the check disagrees";
    }
  }
}

// The post goes after damage it does not touch and leaves it as it was:
// every old byte stays but the old last frame's link to the new message
// (and what a trim rewrites), the new message is the last of the index, and
// the check still finds the damage. A trim that deletes message 1 goes on past damage elsewhere too.
TEST_F(SquishVerify, DamageThePostDoesNotTouchStaysAsItWas) {
  std::vector<std::pair<Damage, bool>> cases;  // damage, trimming
  for (const Damage& d : untouched) cases.push_back({d, false});
  cases.push_back(
      {{"last frame prev link", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.last + kPrev, at.first, 4); }},
       true});
  for (const auto& [d, trimming] : cases) {
    SCOPED_TRACE(d.what);
    HandBase b = fourFrameBase();
    if (trimming) putLe(b.sqd, 124, 3, 4);  // max_msg
    d.apply(b, layoutOf(b));
    std::string path = install(d.what, b);
    ASSERT_FALSE(readBack(path, kAreaTypeSquish).problems.empty()) << "the check sees no damage";

    ASSERT_TRUE(postOne(path).ok());
    std::string sqd = readFile(path + ".sqd"), sqi = readFile(path + ".sqi");
    uint32_t oldLast = layoutOf(b).last, newFrame = uint32_t(b.sqd.size());
    EXPECT_EQ(u32At(sqd, 108), newFrame) << "last_frame";
    EXPECT_EQ(u32At(sqd, oldLast + kNext), newFrame) << "the old last frame links to the new one";
    EXPECT_EQ(u32At(sqd, newFrame + kPrev), oldLast);
    EXPECT_EQ(u32At(sqi, sqi.size() - 12), newFrame) << "the new message ends the index";
    std::string old = b.sqd.substr(256), now = sqd.substr(256, old.size());
    if (trimming) {
      // The frames the trim rewrote: message 1 freed, message 2 first.
      Layout at = layoutOf(b);
      for (uint32_t frame : {at.first, at.middle, at.freed}) now.replace(frame - 256, 28, old.substr(frame - 256, 28));
    } else {
      EXPECT_EQ(sqi.substr(0, b.sqi.size()), b.sqi) << "an old index record changed";
    }
    now.replace(oldLast - 256 + kNext, 4, old.substr(oldLast - 256 + kNext, 4));
    EXPECT_TRUE(now == old) << "an old frame changed";
    EXPECT_FALSE(readBack(path, kAreaTypeSquish).problems.empty()) << "the check no longer sees the damage";
  }
}

// A committed post whose chain link a crash kept from the disk: the chain
// stops before it although the index goes on. The post's link record, at
// end_frame in the .sqd, lets the next lock complete that link; the check
// notes it meanwhile. A chain stopping short without a record (an older
// crash, or another program's) is left for the repair: a lock does not
// search the base.
TEST_F(SquishVerify, LinkOfACommittedPostIsCompletedFromItsRecord) {
  for (bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord ? "with record" : "without record");
    HandBase b = fourFrameBase();
    Layout at = layoutOf(b);
    putLe(b.sqd, at.middle + kNext, 0, 4);
    if (withRecord) {
      // The header as committed, from, to; in the recovery records' framing.
      std::string body = b.sqd.substr(0, 256);
      putLe(body, 256, at.middle, 4);
      putLe(body, 260, at.last, 4);
      std::vector<uint8_t> record = encodeRecoveryRecord(RecoveryType::squishLink, {body.begin(), body.end()});
      b.sqd.append(record.begin(), record.end());
    }
    std::string path = install(withRecord ? "record" : "no-record", b);
    Area* area = nullptr;
    ASSERT_TRUE(openArea(path.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area).ok());
    EXPECT_EQ(checkArea(area), std::vector<std::string>{});
    std::vector<std::string> notes = areaNotes(area);
    EXPECT_TRUE(closeArea(area).ok());
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.back().find(withRecord ? "a committed post whose link the next lock completes"
                                           : "\"quillox-area repair\" relinks the chain"),
              std::string::npos)
        << notes.back();
    ASSERT_TRUE(postOne(path).ok());
    ReadBack read = readBack(path, kAreaTypeSquish);
    EXPECT_EQ(read.messages.size(), 4u);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    EXPECT_EQ(u32At(readFile(path + ".sqd"), at.middle + kNext), withRecord ? at.last : 0u);
    EXPECT_EQ(readFile(path + ".sqi").size(), 4u * 12);
    EXPECT_EQ(readFile(path + ".sqd").size(), u32At(readFile(path + ".sqd"), 120)) << "the record is not cut";
    ASSERT_TRUE(openArea(path.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area).ok());
    EXPECT_EQ(areaNotes(area).size(), withRecord ? 0u : 1u);
    EXPECT_TRUE(closeArea(area).ok());
  }
}

// An index that cannot be written beside a data file that can: refused before
// the frame and the link are written, not after.
TEST_F(SquishVerify, IndexOpenedReadOnlyIsRefusedBeforeAnyWrite) {
  std::string path = install("readonly", fourFrameBase());
  std::string bytes = bytesOf(path);
  // The second open is the index for writing; it fails as on a read-only file
  // system, and the base is opened with a read-only index.
  faultPlan = FaultPlan{.failAt = 2, .calls = kFaultOpen, .error = EROFS};
  Status status = postOne(path);
  faultPlan = FaultPlan{};
  EXPECT_EQ(status.code, StatusCode::invalid);
  EXPECT_EQ(status.reason, path + ".sqi: cannot be opened for writing; nothing was written");
  EXPECT_EQ(bytesOf(path), bytes);
}

// What one run costs, counted in calls of the given kinds: open, lock,
// `parts` parts, close.
long callsOfOneRun(const std::string& path, uint32_t kinds, int parts) {
  faultPlan = FaultPlan{.failAt = LONG_MAX, .calls = kinds};
  Area* area = openAreaOrNull(path.c_str(), kAreaOpenExisting, kAreaTypeSquish);
  bool ok = area && lockArea(area).ok();
  for (int i = 0; ok && i < parts; i++) ok = post(area, header("All", "Part"), "", "part\r");
  ok = area && closeArea(area).ok() && ok;
  long calls = faultPlan.counted;
  faultPlan = FaultPlan{};
  EXPECT_TRUE(ok) << path;
  return calls;
}

// A post reads, writes and syncs as often into a base of 3,000 messages, or
// one trimmed from 3,000 to 10 (a long free chain), as into one of 10: the
// lock looks only at the ends of the base. And its frames go out together:
// 40 parts cost the writes of one.
TEST_F(SquishVerify, CostOfAPostDoesNotGrowWithTheBase) {
  auto fill = [&](const std::string& name, int messages, uint32_t trimTo) {
    std::string path = dir / name;
    Area* area = openAreaOrNull(path.c_str(), kAreaCreate, kAreaTypeSquish);
    for (int i = 0; area && i < messages; i++) post(area, header("All", "Filler"), "", "filler\r");
    EXPECT_TRUE(area && closeArea(area).ok());
    auto setMaxMsg = [&](uint32_t maxMsg) {
      std::string sqd = readFile(path + ".sqd");
      putLe(sqd, 124, maxMsg, 4);
      writeFile(path + ".sqd", sqd);
    };
    if (trimTo != 0) {
      setMaxMsg(trimTo);
      callsOfOneRun(path, kFaultRead, 1);  // deletes all but the newest trimTo
      setMaxMsg(0);
    }
    return path;
  };
  std::string small = fill("small", 10, 0), large = fill("large", 3000, 0), trimmed = fill("trimmed", 3000, 10);
  ASSERT_EQ(readFile(trimmed + ".sqi").size(), 10u * 12);
  for (uint32_t kind : {kFaultRead, kFaultWrite, kFaultSync, kFaultTruncate}) {
    SCOPED_TRACE("call kind " + std::to_string(kind));
    long calls = callsOfOneRun(small, kind, 1);
    EXPECT_EQ(callsOfOneRun(large, kind, 1), calls);
    EXPECT_EQ(callsOfOneRun(trimmed, kind, 1), calls);
  }
  EXPECT_EQ(callsOfOneRun(large, kFaultWrite, 40), callsOfOneRun(large, kFaultWrite, 1));
}

}  // namespace
