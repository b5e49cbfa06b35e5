// Failure model: the file system refuses one change (write, sync, link,
// remove) of an append or of the directory sync that commits it, or the
// process dies at that change with half a write done, or the power fails
// there (every change no sync covered is lost, the write in flight perhaps
// torn). Whatever happens, the
// directory holds only whole messages: the earlier ones unchanged, the new
// one whole or not at all (a post whose directory sync failed has linked it,
// and it stays). A leftover temporary file is allowed; it is never listed
// and check does not count it as damage.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "tests/support/area_reading.h"

namespace {

constexpr int kEchoType = kAreaTypeMsgDir + kAreaTypeEchomail;

MessageHeader headerFor(const std::string& subject) {
  MessageHeader h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.fromName, "Writer");
  std::strcpy(h.toName, "All");
  std::strncpy(h.subject, subject.c_str(), sizeof h.subject - 1);
  writeU32(h.attributes, 0x100);
  writeU16(h.dateWritten, 0x1A63);
  return h;
}

// A text big enough that a half write is visibly partial.
std::string textFor(const std::string& subject) {
  std::string text;
  for (int i = 0; i < 200; i++) text += subject + " line " + std::to_string(i) + "\r";
  return text;
}

// One post of the given subjects, one message each.
bool postAll(const std::string& dir, const std::vector<std::string>& subjects) {
  Area* area = openAreaOrNull(dir.c_str(), kAreaOpenExisting, kEchoType);
  if (!area) return false;
  bool ok = lockArea(area).ok();
  for (const std::string& subject : subjects) {
    if (!ok) break;
    MessageHeader h = headerFor(subject);
    std::string text = textFor(subject), control = "\x01MSGID: 2:240/5 " + subject;
    Message* m = createMessage(area, 0, 0);
    uint32_t n = uint32_t(text.size() + 1);
    ok = writeMessage(m, 0, &h, nullptr, 0, n, uint32_t(control.size() + 1), control.c_str()) &&
         writeMessage(m, 1, nullptr, text.c_str(), n, n, 0, nullptr);
    ok = closeMessage(m) && ok;
  }
  return closeArea(area) && ok;
}

bool post(const std::string& dir, const std::string& subject) { return postAll(dir, {subject}); }

// Subjects of all listed messages, in number order; every one must read back
// with exactly the text it was posted with, and check must find nothing.
std::vector<std::string> wholeMessages(const std::string& dir) {
  std::vector<std::string> subjects;
  ReadBack area = readBack(dir, kEchoType);
  EXPECT_TRUE(area.status) << area.status.reason;
  for (const StoredMessage& m : area.messages) {
    EXPECT_EQ(m.text, textFor(m.header.subject)) << m.number;
    EXPECT_EQ(m.control, "\x01MSGID: 2:240/5 " + std::string(m.header.subject)) << m.number;
    subjects.push_back(m.header.subject);
  }
  EXPECT_TRUE(area.problems.empty()) << area.problems.front();
  return subjects;
}

size_t countMessageFiles(const std::string& dir) {
  std::vector<std::string> names;
  listDirectory(dir, &names);
  return size_t(std::count_if(names.begin(), names.end(), [](const std::string& n) {
    return n.size() > 4 && n.compare(n.size() - 4, 4, ".msg") == 0;
  }));
}

struct FaultPlanReset {
  ~FaultPlanReset() { faultPlan = FaultPlan(); }
};

// Fails change 1, 2, 3, ... of the third append until an append runs through
// without meeting its fault.
TEST(MsgDirFaults, FailingChangeLeavesNoPartialOrExtraMessage) {
  FaultPlanReset reset;
  for (long failAt = 1;; failAt++) {
    ScratchDir scratch;
    ASSERT_TRUE(post(scratch.path, "first"));
    ASSERT_TRUE(post(scratch.path, "second"));
    faultPlan = FaultPlan();
    faultPlan.failAt = failAt;
    bool stored = post(scratch.path, "third");
    bool hit = faultPlan.counted >= failAt;
    faultPlan = FaultPlan();

    std::vector<std::string> expected = {"first", "second"};
    std::vector<std::string> found = wholeMessages(scratch.path);
    if (stored || found.size() == 3) expected.push_back("third");
    EXPECT_EQ(found, expected) << "fault at change " << failAt;
    EXPECT_EQ(countMessageFiles(scratch.path), expected.size()) << "fault at change " << failAt;
    if (!hit) {
      EXPECT_TRUE(stored);
      EXPECT_GT(failAt, 3) << "an append makes several changes";
      break;
    }
    ASSERT_LT(failAt, 50) << "append never finished";
    // The next append after a fault numbers on as usual.
    ASSERT_TRUE(post(scratch.path, "after"));
    expected.push_back("after");
    EXPECT_EQ(wholeMessages(scratch.path), expected);
  }
}

// The process ends at change N of an append (a write stores half first).
TEST(MsgDirFaults, CrashLeavesOnlyWholeMessages) {
  for (long failAt = 1;; failAt++) {
    ScratchDir scratch;
    ASSERT_TRUE(post(scratch.path, "first"));
    ASSERT_TRUE(post(scratch.path, "second"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      faultPlan.failAt = failAt;
      faultPlan.crash = true;
      faultPlan.crashExitCode = 86;
      _exit(post(scratch.path, "third") ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 86) << code;

    std::vector<std::string> subjects = wholeMessages(scratch.path);
    ASSERT_GE(subjects.size(), 2u) << "crash at change " << failAt;
    EXPECT_EQ(subjects[0], "first");
    EXPECT_EQ(subjects[1], "second");
    if (subjects.size() == 3) {
      EXPECT_EQ(subjects[2], "third");
    }
    EXPECT_LE(subjects.size(), 3u);
    if (code == 0) {
      EXPECT_EQ(subjects.size(), 3u);
      break;
    }
    ASSERT_LT(failAt, 50) << "append never finished";
    ASSERT_TRUE(post(scratch.path, "after"));
    EXPECT_EQ(wholeMessages(scratch.path).back(), "after");
  }
}

// The power fails at change N of two posts in a row. A post that reported
// success is there, whole; nothing else but whole messages is; the earlier
// ones are untouched; the next post numbers on.
TEST(MsgDirFaults, PowerCutKeepsEveryReportedPostWhole) {
  for (bool torn : {false, true}) {
    for (long failAt = 1;; failAt++) {
      SCOPED_TRACE(std::string(torn ? "torn write" : "power cut") + " at change " + std::to_string(failAt));
      ASSERT_LT(failAt, 50) << "posts never finished";
      ScratchDir scratch;
      ASSERT_TRUE(post(scratch.path, "first"));
      ASSERT_TRUE(post(scratch.path, "second"));
      int report[2];
      ASSERT_EQ(pipe(report), 0);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(report[0]);
        faultPlan = FaultPlan{.failAt = failAt, .crash = true, .powerCut = true, .tornWrite = torn};
        for (const char* subject : {"third", "fourth"})
          if (post(scratch.path, subject) && write(report[1], "+", 1) != 1) _exit(2);
        _exit(0);
      }
      close(report[1]);
      char buffer[4];
      ssize_t reported = 0, got;
      while ((got = read(report[0], buffer, sizeof buffer)) > 0) reported += got;
      close(report[0]);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      int code = WEXITSTATUS(status);
      ASSERT_TRUE(code == 0 || code == 86) << code;

      std::vector<std::string> subjects = wholeMessages(scratch.path);
      std::vector<std::string> all = {"first", "second", "third", "fourth"};
      ASSERT_GE(subjects.size(), 2u + size_t(reported)) << "a reported post was lost";
      ASSERT_LE(subjects.size(), 4u);
      EXPECT_EQ(subjects, std::vector<std::string>(all.begin(), all.begin() + long(subjects.size())));
      EXPECT_EQ(countMessageFiles(scratch.path), subjects.size());
      ASSERT_TRUE(post(scratch.path, "after"));
      EXPECT_EQ(wholeMessages(scratch.path).back(), "after");
      if (code == 0) break;
    }
  }
}

// A post of several parts under a power cut at change N: its parts are made
// durable together and their names by one directory sync, so the post is
// there whole, in order, or not at all.
TEST(MsgDirFaults, PowerCutKeepsAPostOfManyPartsWholeOrAbsent) {
  const std::vector<std::string> parts = {"part 1", "part 2", "part 3", "part 4"};
  for (long failAt = 1;; failAt++) {
    SCOPED_TRACE("power cut at change " + std::to_string(failAt));
    ASSERT_LT(failAt, 80) << "the post never finished";
    ScratchDir scratch;
    ASSERT_TRUE(post(scratch.path, "first"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      faultPlan = FaultPlan{.failAt = failAt, .crash = true, .powerCut = true};
      // A later post, so that the cut can also come after the commit.
      bool stored = postAll(scratch.path, parts);
      _exit(stored && post(scratch.path, "last") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 86) << code;
    std::vector<std::string> subjects = wholeMessages(scratch.path);
    std::vector<std::string> whole = {"first"};
    whole.insert(whole.end(), parts.begin(), parts.end());
    if (subjects.size() == whole.size() + 1) whole.push_back("last");
    if (code == 0 || subjects.size() > 1)
      EXPECT_EQ(subjects, whole);
    else
      EXPECT_EQ(subjects, std::vector<std::string>{"first"});
    EXPECT_EQ(countMessageFiles(scratch.path), subjects.size());
    if (code == 0) break;
  }
}

// 8 processes post 20 messages each into one directory at the same time.
TEST(MsgDirConcurrency, EveryMessageExactlyOnce) {
  ScratchDir scratch;
  const int processes = 8, perProcess = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; p++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < perProcess; i++)
        if (!post(scratch.path, "p" + std::to_string(p) + " m" + std::to_string(i))) failures++;
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process had failed posts";
  }
  std::vector<std::string> subjects = wholeMessages(scratch.path);
  ASSERT_EQ(subjects.size(), size_t(processes * perProcess));
  std::vector<std::string> expected;
  for (int p = 0; p < processes; p++)
    for (int i = 0; i < perProcess; i++) expected.push_back("p" + std::to_string(p) + " m" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, expected);
  // Numbers run 2..161 without gaps, and no temporary file is left.
  std::vector<std::string> names;
  listDirectory(scratch.path, &names);
  EXPECT_EQ(names.size(), size_t(processes * perProcess));
  for (int n = 2; n < 2 + processes * perProcess; n++)
    EXPECT_TRUE(fileExists(scratch / (std::to_string(n) + ".msg"))) << n;
}

}  // namespace
