// The part writer against real areas: the console counter byte for byte,
// what lands in the area part by part, and a refused change at every step of
// a post and its commit (failAt 1, 2, 3, ... as the fault plan allows): a
// Squish post is then in the area whole or not at all, and a refused change
// of the MSGID sequencer stops the post before anything is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "compose/part_writer.h"
#include "core/settings.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/compose/stored_text.h"
#include "tests/support/area_reading.h"
#include "tests/support/fault_loop.h"
#include "tests/support/test_support.h"

namespace {

struct Written {
  bool result = false;
  PostPlan plan;                 // as planned and reserved
  std::vector<uint32_t> stored;  // the serials writeParts says it stored
  bool followUpFailed = false;   // stored; a step after the commit failed
  std::string out, err;
  long counted = 0;  // OS changes the fault plan counted
};

struct PartWriterTest : testing::Test {
  ScratchDir dir;
  StoredText text;

  void SetUp() override {
    resetSettings();
    ensurePartBuffer();
    settings.myAddress = {2, 240, 5, 7};
    boundedCopy(settings.originText, "Test system", kOriginLimit);
    settings.sequencerPath = dir / "msgid-serial";
    faultPlan = FaultPlan{};
  }
  void TearDown() override {
    faultPlan = FaultPlan{};
    text.set({});
  }

  // A fresh Squish base in the scratch directory; settings.areaPath names it.
  std::string makeSquish(const std::string& name) {
    std::string path = dir / name;
    Area* area = openAreaOrNull(path.c_str(), kAreaCreate, kAreaTypeSquish);
    EXPECT_NE(area, nullptr);
    EXPECT_TRUE(closeArea(area).ok());
    settings.areaPath = "$" + path;
    return path;
  }

  // As a run does it: serials first, then the area. A sequencer that cannot
  // be used stops it there, with its reason in err.
  Written write(const std::string& path, int typeCode) {
    Written w;
    w.plan = planPost();
    Status reserved = reserveMsgidSerials(w.plan.parts.partCount, &w.plan.serials);
    if (!reserved.ok()) {
      w.err = reserved.reason;
      w.counted = faultPlan.counted;
      faultPlan = FaultPlan{};
      return w;
    }
    Area* area = openAreaOrNull(path.c_str(), kAreaOpenExisting, typeCode);
    EXPECT_NE(area, nullptr);
    EXPECT_TRUE(lockArea(area).ok());
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    w.result = writeParts(area, w.plan, &w.stored).ok();
    // The commit may meet the fault too; after it, the post is stored.
    Status closed = closeArea(area);
    w.followUpFailed = closed.code == StatusCode::followUpFailed;
    w.result = (closed.ok() || w.followUpFailed) && w.result;
    std::fflush(stdout);
    w.out = testing::internal::GetCapturedStdout();
    w.err = testing::internal::GetCapturedStderr();
    w.counted = faultPlan.counted;
    faultPlan = FaultPlan{};
    return w;
  }

  std::vector<StoredMessage> readAll(const std::string& path, int typeCode) {
    ReadBack area = readBack(path, typeCode);
    EXPECT_TRUE(area.status.ok()) << area.status.reason;
    EXPECT_TRUE(area.problems.empty());
    return area.messages;
  }
};

std::string progressLine(const std::string& shownPath, int written, int partCount) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "  01/%02d ", partCount);
  std::string line = "Writing \"" + shownPath + "\"" + buffer;
  for (int part = 1; part <= written; part++) {
    std::snprintf(buffer, sizeof buffer, "\b\b\b\b\b\b%02d/%02d ", part, partCount);
    line += buffer;
  }
  return line + "\n";
}

const std::string trailer = "\r--- Quillox/2 1.0/32\r * Origin: Test system (2:240/5.7)\rSEEN-BY: 240/5\r";

TEST_F(PartWriterTest, OnePartEchomail) {
  std::string path = makeSquish("NEWS");
  text.set({"Hello world", "", "Second paragraph"});
  Written w = write(path, kAreaTypeSquish);
  EXPECT_TRUE(w.result);
  EXPECT_EQ(w.out, progressLine(settings.areaPath, 1, 1));
  EXPECT_EQ(w.err, "");

  std::vector<StoredMessage> messages = readAll(path, kAreaTypeSquish);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(messages[0].header.subject, "Automated Posting");
  EXPECT_EQ(messages[0].control.find("SPLIT"), std::string::npos);
  EXPECT_EQ(messages[0].control.rfind("\x01MSGID: 2:240/5.7 ", 0), 0u);
  EXPECT_EQ(messages[0].text, "Hello world\r\rSecond paragraph\r" + trailer);
}

TEST_F(PartWriterTest, ThreeEchomailPartsCarryTrailerAndAttachmentOnlyOnTheFirst) {
  std::string path = makeSquish("NEWS");
  settings.splitKb = 1;
  settings.attributes = kAttrLocal | kAttrFileAttached | kAttrPrivate;
  text.setLengths(std::vector<int>(6, 250));  // two lines a part below 1024 - trailer - 250
  Written w = write(path, kAreaTypeSquish);
  EXPECT_TRUE(w.result);
  EXPECT_EQ(w.out, progressLine(settings.areaPath, 3, 3));

  std::vector<StoredMessage> messages = readAll(path, kAreaTypeSquish);
  ASSERT_EQ(messages.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < 3; i++) {
    const StoredMessage& m = messages[i];
    uint32_t attributes = readU32(m.header.attributes);
    EXPECT_EQ((attributes & kAttrFileAttached) != 0, i == 0) << i;
    EXPECT_TRUE(attributes & kAttrPrivate);
    ASSERT_GE(m.text.size(), trailer.size());
    EXPECT_EQ(m.text.substr(m.text.size() - trailer.size()), trailer);
    joined += m.text.substr(0, m.text.size() - trailer.size());
    EXPECT_EQ(std::string(m.header.subject).substr(0, 9), "(#" + std::to_string(i + 1) + " / 3) ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.header.dateWritten), 4),
              std::string(reinterpret_cast<const char*>(messages[0].header.dateWritten), 4));
  }
  std::string all;
  for (const std::string& line : text.lines) all += line;
  EXPECT_EQ(joined, all);
  // The setting itself keeps the cleared bit for the rest of the run.
  EXPECT_EQ(settings.attributes & kAttrFileAttached, 0u);
}

TEST_F(PartWriterTest, NetmailTextIsWrittenAsFilled) {
  std::string path = dir / "netmail";
  makeDirs(path);
  settings.areaPath = path;
  settings.isNetmail = 1;
  settings.destAddress = {1, 2, 3, 4};
  text.set({"Private note"});
  Written w = write(path, kAreaTypeMsgDir);
  EXPECT_TRUE(w.result);
  std::vector<StoredMessage> messages = readAll(path, kAreaTypeMsgDir);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Private note\r");
}

// 101 serials are more than the clock gives while the parts are written. The
// next run must not start below the last one: the sequencer has stored the
// serial after it. Without a usable sequencer nothing is written at all: the
// clock cannot know what the file handed out ahead of it.
TEST_F(PartWriterTest, CounterKeepsSixBackspacesPastNinetyNineParts) {
  for (bool usable : {true, false}) {
    SCOPED_TRACE(usable ? "sequencer" : "unusable");
    std::string path = makeSquish(usable ? "BIG" : "BIG2");
    if (!usable) settings.sequencerPath = dir.path;  // a directory: cannot be used
    settings.splitKb = 1;
    settings.isNetmail = 1;                       // limit 774: three lines of 256 a part
    text.setLengths(std::vector<int>(303, 256));  // 101 parts
    Written w = write(path, kAreaTypeSquish);
    if (!usable) {
      EXPECT_FALSE(w.result);
      EXPECT_EQ(w.err, dir.path + ": not a regular file");
      EXPECT_EQ(w.out, "");
      EXPECT_EQ(readAll(path, kAreaTypeSquish).size(), 0u);
      continue;
    }
    EXPECT_TRUE(w.result);
    std::string expected = progressLine(settings.areaPath, 101, 101);
    EXPECT_EQ(w.out, expected);
    EXPECT_NE(expected.find("\b\b\b\b\b\b99/101 \b\b\b\b\b\b100/101 \b\b\b\b\b\b101/101 \n"), std::string::npos);
    std::vector<StoredMessage> messages = readAll(path, kAreaTypeSquish);
    ASSERT_EQ(messages.size(), 101u);
    const std::string& control = messages.back().control;
    uint32_t lastSerial = uint32_t(std::stoul(control.substr(control.find(' ', 8) + 1, 8), nullptr, 16));
    ASSERT_EQ(w.stored.size(), 101u);
    EXPECT_EQ(w.stored.front(), w.plan.serials.first);
    EXPECT_EQ(w.stored.back(), lastSerial);
    EXPECT_EQ(w.plan.serials.count, 101u);
    EXPECT_EQ(w.err, "");
    char stored[16];
    std::snprintf(stored, sizeof stored, "%08x\n", unsigned(lastSerial + 1));
    EXPECT_EQ(readFile(settings.sequencerPath), stored);
  }
}

TEST_F(PartWriterTest, SplitSizeZeroWarnsAboutLinesNotPosted) {
  std::string path = makeSquish("NEWS");
  settings.splitKb = 0;
  settings.isNetmail = 1;
  text.setLengths(std::vector<int>(10000, 30));
  Written w = write(path, kAreaTypeSquish);
  EXPECT_TRUE(w.result);
  EXPECT_EQ(w.out, progressLine(settings.areaPath, 1, 1));
  EXPECT_EQ(w.err, "Warning; 1475 line(s) not posted: the text does not fit into one message.\n");
  std::vector<StoredMessage> messages = readAll(path, kAreaTypeSquish);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.size(), 255750u);
}

TEST_F(PartWriterTest, NoMessageHandleIsAFailure) {
  text.set({"Hello"});
  settings.areaPath = "$C:\\MAIL\\NEWS";
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  PostPlan plan = planPost();
  plan.serials = {1, 1};
  std::vector<uint32_t> stored;
  bool result = writeParts(nullptr, plan, &stored).ok();  // the library gives no message for it
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(result);
  EXPECT_EQ(out, progressLine("$C:\\MAIL\\NEWS", 1, 1));  // shown as given
  EXPECT_TRUE(stored.empty());
}

// Part n carries the n-th serial of the plan, round past ffffffff, and the
// writer reports the serials it stored. A plan with fewer serials than parts
// would hand one out twice: it is refused before anything is shown or written.
TEST_F(PartWriterTest, PartsCarryThePlannedSerialsInTurn) {
  std::string path = makeSquish("NEWS");
  settings.splitKb = 1;
  text.setLengths(std::vector<int>(6, 250));
  PostPlan plan = planPost();
  ASSERT_EQ(plan.parts.partCount, 3);
  for (uint32_t reserved : {2u, 3u}) {
    SCOPED_TRACE(reserved);
    text.publish();
    plan.serials = {0xFFFFFFFEu, reserved};
    Area* area = openAreaOrNull(path.c_str(), kAreaOpenExisting, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(lockArea(area).ok());
    std::vector<uint32_t> stored = {7};  // whatever was there goes
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    Status status = writeParts(area, plan, &stored);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(closeArea(area).ok());
    if (reserved == 2) {
      EXPECT_EQ(status.code, StatusCode::invalid);
      EXPECT_EQ(status.reason, settings.areaPath + ": 2 MSGID serial(s) reserved for 3 part(s)");
      EXPECT_EQ(out, "");
      EXPECT_TRUE(stored.empty());
      EXPECT_EQ(readAll(path, kAreaTypeSquish).size(), 0u);
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.reason;
    EXPECT_EQ(stored, (std::vector<uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu, 0u}));
    std::vector<StoredMessage> messages = readAll(path, kAreaTypeSquish);
    ASSERT_EQ(messages.size(), 3u);
    const char* msgids[] = {"fffffffe", "ffffffff", "00000000"};
    for (size_t i = 0; i < 3; i++)
      EXPECT_EQ(messages[i].control.rfind(std::string("\x01MSGID: 2:240/5.7 ") + msgids[i], 0), 0u) << i;
  }
}

TEST_F(PartWriterTest, RefusedChangeAtEveryStepLeavesTheWholePostOrNone) {
  settings.splitKb = 1;
  text.setLengths(std::vector<int>(6, 250));
  int sequencerRefused = 0, refused = 0;
  forEachFaultPoint({.modes = {kRefused}, .limit = 200}, [&](FaultPoint& point) {
    long failAt = point.plan.failAt;
    std::string path = makeSquish("F" + std::to_string(failAt));
    text.publish();
    settings.attributes = kAttrLocal;
    faultPlan = point.plan;
    Written w = write(path, kAreaTypeSquish);
    bool hit = w.counted >= failAt;
    std::vector<StoredMessage> messages = readAll(path, kAreaTypeSquish);
    if (w.result) {
      EXPECT_EQ(messages.size(), 3u);
      EXPECT_EQ(w.out, progressLine(settings.areaPath, 3, 3));
      point.done = !hit;
      if (!point.done) {
        EXPECT_TRUE(w.followUpFailed);  // a change after the commit point: stored all the same
      }
      return;
    }
    if (w.out.empty()) {
      // The sequencer refused: the run stops before the area is touched.
      sequencerRefused++;
      EXPECT_EQ(messages.size(), 0u);
      EXPECT_NE(w.err, "");
      return;
    }
    // Stopped at the refused part or at the commit: nothing of the post is in the area.
    refused++;
    EXPECT_EQ(messages.size(), 0u);
    EXPECT_EQ(w.err, "");
    bool shown = false;
    for (int parts = 1; parts <= 3; parts++) shown = shown || w.out == progressLine(settings.areaPath, parts, 3);
    EXPECT_TRUE(shown) << w.out;
  });
  EXPECT_GT(sequencerRefused, 0);
  EXPECT_GT(refused, 5);
}

}  // namespace
