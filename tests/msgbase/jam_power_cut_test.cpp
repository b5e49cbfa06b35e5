// Failure model: the power fails at the N-th change of two runs that each
// post two messages into a JAM base, for N = 1, 2, 3, ... until both runs get
// through; every change no sync covered is lost, and the write in flight is
// lost or (second pass) torn in half. The judge is a reader that follows the
// JAM document, not this library: it numbers messages by the .jdx (record k
// is message BaseMsgNum + k) and reads each header and text where the record
// says. Whatever it sees after the cut must still be there, under the same
// number and with the same bytes, once the next run has posted; a post it
// sees in part must be whole after that run; a post a run reported must be
// there; and the next run's post follows them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

namespace {

uint32_t u32(const std::string& s, size_t at) {
  return at + 4 <= s.size() ? readU32(reinterpret_cast<const uint8_t*>(s.data()) + at) : 0xFFFFFFFFu;
}

// Number -> "subject|text" for every whole index record whose header and
// text lie inside the files; "(broken)" for one that does not.
std::map<uint32_t, std::string> readByIndex(const std::string& base) {
  std::string jhr = readFile(base + ".jhr"), jdt = readFile(base + ".jdt"), jdx = readFile(base + ".jdx");
  std::map<uint32_t, std::string> out;
  for (size_t k = 0; k + 8 <= jdx.size(); k += 8) {
    uint32_t number = u32(jhr, 20) + uint32_t(k / 8);
    uint32_t at = u32(jdx, k + 4);
    if (at == 0xFFFFFFFFu) continue;
    std::string& seen = out[number];
    seen = "(broken)";
    if (at < 1024 || size_t(at) + 76 > jhr.size() || jhr.compare(at, 4, std::string("JAM\0", 4)) != 0) continue;
    size_t p = size_t(at) + 76, end = p + u32(jhr, at + 8);
    uint32_t txtOffset = u32(jhr, at + 60), txtLen = u32(jhr, at + 64);
    if (end > jhr.size() || size_t(txtOffset) + txtLen > jdt.size()) continue;
    std::string subject;
    while (p + 8 <= end) {
      uint32_t len = u32(jhr, p + 4);
      if ((u32(jhr, p) & 0xFFFF) == 6) subject = jhr.substr(p + 8, len);
      p += 8 + len;
    }
    seen = subject + "|" + jdt.substr(txtOffset, txtLen);
  }
  return out;
}

std::string textFor(const std::string& subject) { return "Text of " + subject + "\rsecond line\r"; }

bool postRun(const std::string& base, const std::vector<std::string>& subjects) {
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
  bool ok = area && lockArea(area).ok();
  for (const std::string& s : subjects)
    ok = ok && post(area, header("All", s.c_str()), "\x01MSGID: 2:240/5 1", textFor(s));
  if (!area) return false;
  Status closed = closeArea(area);
  return ok && (closed || closed.code == StatusCode::followUpFailed);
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
    Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area));
    ASSERT_TRUE(postRun(base, {"first 1", "first 2"}));
    long n = 1;
    for (;; n++) {
      ASSERT_LT(n, 200) << "the runs never got through";
      SCOPED_TRACE(std::string(torn ? "torn write" : "power cut") + " at change " + std::to_string(n));
      std::map<uint32_t, std::string> before = readByIndex(base);
      std::vector<std::vector<std::string>> runs;
      for (int run = 0; run < 2; run++)
        runs.push_back({"cut " + std::to_string(n) + " run " + std::to_string(run) + " part 1",
                        "cut " + std::to_string(n) + " run " + std::to_string(run) + " part 2"});
      ChildOutcome child = runInChild(FaultPlan{.failAt = n, .crash = true, .powerCut = true, .tornWrite = torn}, [&] {
        for (const std::vector<std::string>& run : runs)
          if (postRun(base, run)) reportToParent(1);
        return true;
      });
      ASSERT_TRUE(child.completed() || child.crashed()) << "child exit " << child.exitCode;
      size_t reported = child.reports.size();

      // What a reader sees now: everything from before, then the runs' parts.
      std::map<uint32_t, std::string> seen = readByIndex(base);
      for (const auto& [number, message] : before) EXPECT_EQ(seen[number], message) << "message " << number;
      uint32_t next = before.empty() ? 1 : before.rbegin()->first + 1;
      size_t first = partsSeen(seen, next, runs[0]);
      size_t second = first == 2 ? partsSeen(seen, next + 2, runs[1]) : 0;
      EXPECT_EQ(seen.size(), before.size() + first + second) << "the reader sees something else";
      EXPECT_GE(first + second, reported * 2) << "a reported post is missing";

      // The next run completes what was seen in part, and changes nothing seen.
      std::string after = "after " + std::to_string(n);
      ASSERT_TRUE(postRun(base, {after}));
      std::map<uint32_t, std::string> now = readByIndex(base);
      for (const auto& [number, message] : seen) EXPECT_EQ(now[number], message) << "message " << number;
      size_t whole = (first > 0 ? 2 : 0) + (second > 0 ? 2 : 0);
      EXPECT_EQ(partsSeen(now, next, runs[0]), first > 0 ? 2u : 0u);
      if (second > 0) {
        EXPECT_EQ(partsSeen(now, next + 2, runs[1]), 2u);
      }
      EXPECT_EQ(now.size(), before.size() + whole + 1);
      EXPECT_EQ(now.rbegin()->second, after + "|" + textFor(after));
      EXPECT_EQ(readBack(base, kAreaTypeJam).problems, std::vector<std::string>{});
      if (HasFatalFailure() || child.completed()) break;
    }
    EXPECT_GT(n, 10);
  }
}

}  // namespace
