// Failure model: the file system refuses one call (any kind: open, write,
// sync, rename, remove, listing) while a two-message packet is written, or
// a message of the post is refused. A failed post leaves the directory as
// it was: no .pkt and no temporary file; a post that succeeds leaves exactly
// one whole packet. Other files in the directory are never touched. When
// the process dies at a change instead, no .pkt or a whole one is there; a
// temporary file may be left, which no tosser takes for a packet.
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

namespace {

constexpr const char* kOtherPacket = "0000ABCD.pkt";  // a packet of another program

PacketSetup setupFor(const char* tag) {
  PacketSetup setup{};
  setup.from = {2, 240, 5, 0};
  setup.to = {2, 240, 1, 0};
  std::strcpy(setup.password, "SECRET");
  std::strcpy(setup.echoTag, tag);
  return setup;
}

Status writePart(Area* area, const std::string& subject, uint32_t declaredExtra = 0) {
  MessageHeader h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.fromName, "Writer");
  std::strcpy(h.toName, "All");
  std::strncpy(h.subject, subject.c_str(), sizeof h.subject - 1);
  writeAddress(h.origin, {2, 240, 5, 0});
  writeU32(h.attributes, kAttrLocal);
  std::string text = subject + " text\r", control = "\x01MSGID: 2:240/5 " + subject;
  Message* m = createMessage(area, 0, 0);
  uint32_t n = uint32_t(text.size() + 1);
  Status status = writeMessage(m, 0, &h, nullptr, 0, n - declaredExtra, uint32_t(control.size() + 1), control.c_str());
  if (status) status = writeMessage(m, 1, nullptr, text.c_str(), n, n, 0, nullptr);
  Status closed = closeMessage(m);
  return status ? closed : status;
}

// Opens, writes "one" and "two", closes; the first failure is the result.
Status postTwo(const std::string& dir) {
  PacketSetup setup = setupFor("TEST.ECHO");
  Area* area = nullptr;
  Status status = openArea(dir.c_str(), kAreaOpenExisting, kAreaTypePacket | kAreaTypeEchomail, &area, &setup);
  if (!status) return status;
  status = lockArea(area);
  if (status) status = writePart(area, "one");
  if (status) status = writePart(area, "two");
  Status closed = closeArea(area);
  return status ? closed : status;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  listDirectory(dir, &names);
  std::sort(names.begin(), names.end());
  return names;
}

struct FaultPlanReset {
  ~FaultPlanReset() { faultPlan = FaultPlan(); }
};

TEST(PacketFaults, FailingCallLeavesNoPacketAndNoTemporaryFile) {
  FaultPlanReset reset;
  for (long failAt = 1;; failAt++) {
    SCOPED_TRACE("fault at call " + std::to_string(failAt));
    ScratchDir scratch;
    writeFile(scratch / kOtherPacket, "not ours");
    faultPlan = FaultPlan();
    faultPlan.calls = kFaultAll;
    faultPlan.failAt = failAt;
    Status status = postTwo(scratch.path);
    bool hit = faultPlan.counted >= failAt;
    faultPlan = FaultPlan();

    std::vector<std::string> names = namesIn(scratch.path);
    EXPECT_EQ(readFile(scratch / kOtherPacket), "not ours");
    if (!status.ok()) {
      EXPECT_TRUE(hit) << status.reason;
      EXPECT_EQ(names, std::vector<std::string>{kOtherPacket});
      continue;
    }
    ASSERT_EQ(names.size(), 2u);
    std::string ours = names[0] == kOtherPacket ? names[1] : names[0];
    EXPECT_EQ(ours.size(), 12u) << ours;
    PacketSummary summary;
    std::vector<PackedMessage> messages;
    ASSERT_TRUE(readPacketFile(scratch / ours, &summary, &messages));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].stored.text, "two text\r");
    if (!hit) {
      EXPECT_GT(failAt, 5) << "a packet takes several calls";
      break;
    }
    ASSERT_LT(failAt, 50) << "the post never finished";
  }
}

TEST(PacketFaults, CrashLeavesNoPacketOrAWholeOne) {
  for (long failAt = 1;; failAt++) {
    SCOPED_TRACE("crash at change " + std::to_string(failAt));
    ScratchDir scratch;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      faultPlan.failAt = failAt;
      faultPlan.crash = true;
      faultPlan.crashExitCode = 86;
      _exit(postTwo(scratch.path) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 86) << code;

    std::vector<std::string> packets;
    for (const std::string& name : namesIn(scratch.path)) {
      if (name.size() == 12 && name.compare(8, 4, ".pkt") == 0)
        packets.push_back(name);
      else
        EXPECT_EQ(name.compare(0, 8, "quillox-"), 0) << name;
    }
    ASSERT_LE(packets.size(), 1u);
    if (!packets.empty()) {
      PacketSummary summary;
      std::vector<PackedMessage> messages;
      EXPECT_TRUE(readPacketFile(scratch / packets[0], &summary, &messages));
      EXPECT_EQ(messages.size(), 2u);
    }
    if (code == 0) {
      EXPECT_EQ(packets.size(), 1u);
      break;
    }
    ASSERT_LT(failAt, 50) << "the post never finished";
  }
}

// The power fails at change N of two posts in a row: every post that
// reported success has its whole packet; nothing else is a packet.
TEST(PacketFaults, PowerCutKeepsEveryReportedPacketWhole) {
  for (long failAt = 1;; failAt++) {
    SCOPED_TRACE("power cut at change " + std::to_string(failAt));
    ASSERT_LT(failAt, 60) << "the posts never finished";
    ScratchDir scratch;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(report[0]);
      faultPlan = FaultPlan{.failAt = failAt, .crash = true, .powerCut = true};
      for (int post = 0; post < 2; post++)
        if (postTwo(scratch.path) && write(report[1], "+", 1) != 1) _exit(2);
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

    size_t packets = 0;
    for (const std::string& name : namesIn(scratch.path)) {
      if (name.size() != 12 || name.compare(8, 4, ".pkt") != 0) continue;
      packets++;
      PacketSummary summary;
      std::vector<PackedMessage> messages;
      EXPECT_TRUE(readPacketFile(scratch / name, &summary, &messages)) << name;
      EXPECT_EQ(messages.size(), 2u) << name;
    }
    EXPECT_GE(packets, size_t(reported));
    EXPECT_LE(packets, 2u);
    if (code == 0) break;
  }
}

TEST(PacketFaults, RefusedPartOrMissingTagWritesNothing) {
  ScratchDir scratch;
  PacketSetup setup = setupFor("TEST.ECHO");
  Area* area = nullptr;
  ASSERT_TRUE(openArea(scratch.path.c_str(), kAreaOpenExisting, kAreaTypePacket | kAreaTypeEchomail, &area, &setup));
  ASSERT_TRUE(writePart(area, "one"));
  EXPECT_FALSE(writePart(area, "two", 2));  // more text than declared: refused
  EXPECT_FALSE(writePart(area, "three"));   // the post is abandoned: later parts are refused too
  Status closed = closeArea(area);
  EXPECT_FALSE(closed.ok());
  EXPECT_NE(closed.reason.find("more text than"), std::string::npos) << closed.reason;
  EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{});

  // Echomail without a tag, no setup, a missing directory: refused at open.
  PacketSetup untagged = setupFor("");
  EXPECT_EQ(openArea(scratch.path.c_str(), 0, kAreaTypePacket | kAreaTypeEchomail, &area, &untagged).code,
            StatusCode::invalid);
  EXPECT_EQ(openArea(scratch.path.c_str(), 0, kAreaTypePacket, &area, nullptr).code, StatusCode::invalid);
  EXPECT_EQ(openArea((scratch / "none").c_str(), 0, kAreaTypePacket, &area, &setup).code, StatusCode::notFound);
  EXPECT_EQ(area, nullptr);
  // Netmail needs no tag.
  ASSERT_TRUE(openArea(scratch.path.c_str(), 0, kAreaTypePacket, &area, &untagged));
  EXPECT_TRUE(closeArea(area));
  EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{});  // no messages, no packet
}

}  // namespace
