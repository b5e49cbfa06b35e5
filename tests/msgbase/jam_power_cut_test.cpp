// Failure model: the power fails at the N-th change of two runs that each
// post two messages into a JAM base, for N = 1, 2, 3, ... until both runs get
// through; every change no sync covered is lost, and the write in flight is
// lost or (second pass) torn in half. The judge is a reader that follows the
// JAM document, not this library (jam_document_check.h): at the cut and
// after the next run the base keeps the document's rules, and what a reader
// lists after the cut is still there, under the same number and with the
// same bytes, once the next run has posted; each run's post is then there
// whole or not at all, whole when it was seen in part or reported; and the
// next run's post follows them. Then the index is lost and repaired: the
// rebuilt index lists exactly the messages the lost one did.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "msgbase/jam_records.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/jam_document_check.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

namespace {

std::map<uint32_t, std::string> settledMessages(const std::string& base) {
  JamDocument doc = checkJamDocument(base, true);
  EXPECT_EQ(doc.faults, std::vector<std::string>{}) << "after the next run";
  return doc.messages;
}

std::string textFor(const std::string& subject) { return "Text of " + subject + "\rsecond line\r"; }

bool postRun(const std::string& base, const std::vector<std::string>& subjects) {
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
  bool ok = area && lockArea(area).ok();
  for (const std::string& s : subjects)
    ok = ok && post(area, header("All", s.c_str()), "\x01MSGID: 2:240/5 1", textFor(s));
  if (!area) return false;
  Status closed = closeArea(area);
  return ok && (closed.ok() || closed.code == StatusCode::followUpFailed);
}

// A new base holding one run of `subjects`.
bool createWith(const std::string& base, const std::vector<std::string>& subjects) {
  Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
  return area && closeArea(area).ok() && postRun(base, subjects);
}

// How many of a post's parts the reader sees as the next numbers after `from`.
size_t partsSeen(const std::map<uint32_t, std::string>& seen, uint32_t from, const std::vector<std::string>& post) {
  size_t n = 0;
  while (n < post.size()) {
    auto found = seen.find(from + uint32_t(n));
    if (found == seen.end() || found->second != post[n] + "|" + textFor(post[n])) break;
    n++;
  }
  return n;
}

TEST(JamPowerCut, NoMessageAReaderSawDisappearsOrChangesNumber) {
  for (bool torn : {false, true}) {
    ScratchDir dir;
    std::string base = dir / "area";
    ASSERT_TRUE(createWith(base, {"first 1", "first 2"}));
    const FaultLoop cuts{.modes = {torn ? kTornWrite : kPowerCut}, .limit = 200, .minPoints = 10};
    forEachFaultPoint(cuts, [&](FaultPoint& point) {
      long n = point.plan.failAt;
      std::map<uint32_t, std::string> before = settledMessages(base);
      std::vector<std::vector<std::string>> runs;
      for (int run = 0; run < 2; run++)
        runs.push_back({"cut " + std::to_string(n) + " run " + std::to_string(run) + " part 1",
                        "cut " + std::to_string(n) + " run " + std::to_string(run) + " part 2"});
      ChildOutcome child = runInChild(point.plan, [&] {
        for (const std::vector<std::string>& run : runs)
          if (postRun(base, run)) reportToParent(1);
        return true;
      });
      ASSERT_TRUE(child.completed() || child.crashed()) << "child exit " << child.exitCode;
      size_t reported = child.reports.size();

      // What a reader sees now: everything from before, then the runs' parts.
      JamDocument cut = checkJamDocument(base, false);
      EXPECT_EQ(cut.faults, std::vector<std::string>{}) << "at the cut";
      std::map<uint32_t, std::string> seen = cut.messages;
      for (const auto& [number, message] : before) EXPECT_EQ(seen[number], message) << "message " << number;
      uint32_t next = before.empty() ? 1 : before.rbegin()->first + 1;
      size_t first = partsSeen(seen, next, runs[0]);
      size_t second = first == 2 ? partsSeen(seen, next + 2, runs[1]) : 0;
      EXPECT_EQ(seen.size(), before.size() + first + second) << "the reader sees something else";
      EXPECT_GE(first + second, reported * 2) << "a reported post is missing";

      // The next run settles each post, whole or gone, and changes nothing seen.
      std::string after = "after " + std::to_string(n);
      ASSERT_TRUE(postRun(base, {after}));
      std::map<uint32_t, std::string> now = settledMessages(base);
      for (const auto& [number, message] : seen) EXPECT_EQ(now[number], message) << "message " << number;
      size_t nowFirst = partsSeen(now, next, runs[0]);
      size_t nowSecond = nowFirst == 2 ? partsSeen(now, next + 2, runs[1]) : 0;
      EXPECT_TRUE(nowFirst == 0 || nowFirst == 2) << nowFirst << " parts of the first run";
      EXPECT_TRUE(nowSecond == 0 || nowSecond == 2) << nowSecond << " parts of the second run";
      EXPECT_GE(nowFirst + nowSecond, first + second);
      EXPECT_EQ(now.size(), before.size() + nowFirst + nowSecond + 1);
      EXPECT_EQ(now.rbegin()->second, after + "|" + textFor(after));
      EXPECT_EQ(readBack(base, kAreaTypeJam).problems, std::vector<std::string>{});

      // The index is lost, and rebuilt from the headers: no message the
      // post left behind comes back, none stored goes.
      writeFile(base + ".jdx", "");
      RunResult repair = runProgram(quilloxAreaBinary(), {"repair", "!" + base});
      EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
      EXPECT_EQ(settledMessages(base), now);
      for (const char* ext : {".jhr.bak", ".jdt.bak", ".jdx.bak", ".jlr.bak"}) (void)std::remove((base + ext).c_str());
      point.done = child.completed();
    });
  }
}

// A post too big for the write buffers: its texts and headers go out while
// it is staged, each batch of headers behind a commit record made stable
// first, and its marks are cleared in several writes. At every cut the base
// keeps the document's rules and shows the post's first messages at most;
// the next run leaves the whole post or none of it.
TEST(JamPowerCut, PostLargerThanTheBuffersIsWholeOrGone) {
  const size_t parts = 3000;
  auto subject = [](size_t i) { return "large post part " + std::to_string(i) + std::string(40, '.'); };
  auto text = [](size_t i) { return std::to_string(i) + std::string(400, 'x') + "\r"; };
  for (bool torn : {false, true}) {
    ScratchDir dir;
    std::string base = dir / "area";
    ASSERT_TRUE(createWith(base, {"first"}));
    forEachFaultPoint({.modes = {torn ? kTornWrite : kPowerCut}, .minPoints = 12}, [&](FaultPoint& point) {
      std::map<uint32_t, std::string> before = settledMessages(base);
      ChildOutcome child = runInChild(point.plan, [&] {
        Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
        bool ok = area && lockArea(area).ok();
        for (size_t i = 0; i < parts && ok; i++) ok = post(area, header("All", subject(i).c_str()), "", text(i));
        return area && closeArea(area).ok() && ok;
      });
      ASSERT_TRUE(child.completed() || child.crashed()) << "child exit " << child.exitCode;
      JamDocument cut = checkJamDocument(base, false);
      EXPECT_EQ(cut.faults, std::vector<std::string>{}) << "at the cut";
      EXPECT_LE(cut.messages.size(), before.size() + parts);
      uint32_t next = before.rbegin()->first + 1;
      for (const auto& [number, message] : cut.messages)
        if (number >= next) {
          EXPECT_EQ(message, subject(number - next) + "|" + text(number - next)) << number;
        }

      ASSERT_TRUE(postRun(base, {"after"}));
      std::map<uint32_t, std::string> now = settledMessages(base);
      size_t added = now.size() - before.size() - 1;
      EXPECT_TRUE(added == 0 || added == parts) << added << " parts of the post";
      EXPECT_GE(added, cut.messages.size() - before.size());
      if (child.completed()) {
        EXPECT_EQ(added, parts);
        // The post filled both buffers more than once.
        EXPECT_GT(readFile(base + ".jhr").size(), 2 * kJamHeaderBufferSize);
        EXPECT_GT(readFile(base + ".jdt").size(), 2 * kJamTextBufferSize);
      }
      point.done = child.completed();
    });
  }
}

}  // namespace
