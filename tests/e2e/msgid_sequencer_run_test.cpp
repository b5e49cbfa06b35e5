// MSGIDs of real runs: eight runs started at the same instant, each into an
// area of its own (no area lock orders them), repeated, and runs one after
// another never share a serial; a lost
// sequencer file starts again at the clock, and one that cannot be used ends
// the run before anything is written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/post_support.h"
#include "tests/support/fault_loop.h"

namespace {

uint32_t clockNowSerial() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return uint32_t(uint64_t(ms.count()) / 25u);
}

uint32_t serialOf(const StoredMessage& m) {
  std::string msgid = post::controlValue(m, "MSGID");
  return uint32_t(std::stoul(msgid.substr(msgid.find(' ') + 1), nullptr, 16));
}

struct SequencerRuns : ::testing::Test {
  ScratchDir dir;
  std::string state = dir / "state/msgid-serial";

  void SetUp() override {
    for (int i = 0; i < 8; i++) post::makeSquishArea(dir / areaName(i));
    std::string body;
    for (int i = 0; i < 12; i++) body += std::string(100, char('a' + i)) + "\n";
    writeFile(dir / "news.txt", "Subj: News\n\n" + body);  // two parts at -S1
    useSequencer(state);
  }
  void useSequencer(const std::string& path) {
    writeFile(dir / "quillox.cfg", "Address: 2:240/5\nOrigin: Test\nSequencer: " + path + "\n");
  }
  static std::string areaName(int i) { return "ECHO" + std::to_string(i); }
  RunResult postOnce(int area = 0) {
    return runProgram(quilloxBinary(), {"-C" + dir / "quillox.cfg", "-Tnews.txt", "-M$" + dir / areaName(area), "-S1"},
                      dir.path);
  }
  std::vector<StoredMessage> messages(int area = 0) { return post::readArea(dir / areaName(area), kAreaTypeSquish); }
};

TEST_F(SequencerRuns, RunsStartedTogetherOrInTurnNeverShareASerial) {
  const int kRuns = 8, kRounds = 3;
  for (int round = 0; round < kRounds; round++) {
    std::vector<int> codes = runTogether(kRuns, [&](int i) {
      RunResult r = postOnce(i);
      return r.exitCode == 0 && r.err.empty();
    });
    for (int code : codes) EXPECT_EQ(code, 0) << "a run failed or warned";
  }
  for (int i = 0; i < 3; i++) ASSERT_EQ(postOnce().exitCode, 0);  // one after another

  std::set<uint32_t> serials;
  size_t count = 0;
  for (int area = 0; area < kRuns; area++) {
    std::vector<StoredMessage> stored = messages(area);
    ASSERT_EQ(stored.size(), size_t(2 * (kRounds + (area == 0 ? 3 : 0))));
    // The parts of each post carry consecutive serials.
    for (size_t i = 0; i < stored.size(); i += 2) EXPECT_EQ(serialOf(stored[i + 1]), serialOf(stored[i]) + 1);
    for (const StoredMessage& m : stored) serials.insert(serialOf(m));
    count += stored.size();
  }
  EXPECT_EQ(serials.size(), count) << "two messages share a MSGID";
  // Runs in turn go upwards.
  std::vector<StoredMessage> stored = messages(0);
  size_t last = stored.size() - 2;
  EXPECT_GT(serialOf(stored[last]), serialOf(stored[last - 2]));
  EXPECT_GT(serialOf(stored[last - 2]), serialOf(stored[last - 4]));
}

// A lost file starts again at the clock: nothing of it can be known.
TEST_F(SequencerRuns, LostFileStartsAgainAtTheClock) {
  ASSERT_EQ(postOnce().exitCode, 0);
  ASSERT_TRUE(fileExists(state));
  std::remove(state.c_str());
  uint32_t before = clockNowSerial();
  RunResult r = postOnce();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<StoredMessage> stored = messages();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_GE(serialOf(stored[2]), before);
}

// A file that cannot be used ends the run before anything is written: the
// clock cannot know how far ahead of it the file handed out serials (a long
// post reserves one per part), so falling back to it would repeat them.
TEST_F(SequencerRuns, UnusableFileEndsTheRunAndNoSerialRepeats) {
  std::string body;
  for (int i = 0; i < 376; i++) body += std::string(250, char('a' + i % 26)) + "\n";
  writeFile(dir / "long.txt", "Subj: Long\n\n" + body);  // 188 parts at -S1, two lines each
  RunResult first = runProgram(quilloxBinary(),
                               {"-C" + dir / "quillox.cfg", "-Tlong.txt", "-M$" + dir / areaName(0), "-S1"}, dir.path);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(messages().size(), 188u);

  writeFile(dir / "damaged", "not a serial\n");
  struct Case {
    const char* what;
    std::string sequencer;
    std::string reason;
  } cases[] = {
      {"a directory", dir.path, dir.path + ": not a regular file"},
      {"damaged", dir / "damaged", dir / "damaged" + ": holds no serial (8 hex digits and a line end expected)"},
      {"below a plain file", dir / "damaged/serial", dir / "damaged/serial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useSequencer(c.sequencer);
    RunResult r = postOnce();
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_NE(r.out.find("\nError; MSGID sequencer could not be used!\n\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("quillox: " + c.reason, 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("Writing"), std::string::npos);
    EXPECT_EQ(messages().size(), 188u);  // nothing written
  }
  EXPECT_EQ(readFile(dir / "damaged"), "not a serial\n");  // left for the sysop, never lowered

  useSequencer(state);  // the file that knows: the next post goes on after the long one
  ASSERT_EQ(postOnce().exitCode, 0);
  std::set<uint32_t> serials;
  std::vector<StoredMessage> stored = messages();
  for (const StoredMessage& m : stored) serials.insert(serialOf(m));
  EXPECT_EQ(serials.size(), stored.size()) << "a MSGID repeated";
}

}  // namespace
