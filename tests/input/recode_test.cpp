// Converting the loaded text and the settings' text fields: the store's
// bookkeeping follows the stored bytes, and a conversion the C library
// refuses (injected through the fault plan) never lets a run go on.
#include "input/recode.h"

#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "input/input_findings.h"
#include "input/text_loader.h"
#include "platform/fault_plan.h"
#include "tests/support/fault_loop.h"
#include "tests/support/test_support.h"

namespace {

class RecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    resetTextStore();
  }
  void TearDown() override {
    faultPlan = FaultPlan();
    resetTextStore();
  }
  void load(const std::string& bytes) {
    writeFile(dir / "news.txt", bytes);
    settings.textPath = dir / "news.txt";
    testing::internal::CaptureStdout();
    InputFindings findings;
    ASSERT_TRUE(loadText(&findings).ok());
    testing::internal::GetCapturedStdout();
  }
  ScratchDir dir;
  RecodeReport report;
};

// CP866 text into a UTF-8 area: every Cyrillic letter grows to two bytes,
// and totalLength, which planning reads, counts the stored bytes.
TEST_F(RecodeTest, StoreCountsTheConvertedBytes) {
  load("Subj: \x8E\xE2\xE7\xF1\xE2\n\n\x8F\xE0\xA8\xA2\xA5\xE2!\n\n\x86\x86\n");
  boundedCopy(settings.textCharsetName, "cp866", kCharsetLimit);
  boundedCopy(settings.charsetName, "UTF-8", kCharsetLimit);
  ASSERT_TRUE(recodePosting(&report).ok());
  ASSERT_EQ(textStore.lineCount, 3);
  EXPECT_STREQ(textStore.lines[0], "Привет!\r");
  EXPECT_STREQ(textStore.lines[1], "\r");
  EXPECT_STREQ(textStore.lines[2], "ЖЖ\r");
  EXPECT_EQ(textStore.totalLength, int32_t(std::string("Привет!\r\rЖЖ\r").size()));
  EXPECT_STREQ(settings.subject, "Отчёт");
  EXPECT_TRUE(report.converted);
  EXPECT_EQ(report.textCharset, "CP866");
}

// A line of 300 Cyrillic letters is stored in pieces; the pieces are cut
// between characters again before conversion, so nothing is refused and
// nothing is lost.
TEST_F(RecodeTest, PiecesOfALongLineKeepWholeCharacters) {
  std::string line;
  for (int i = 0; i < 300; i++) line += "Ж";
  load(line + "\n");
  ASSERT_GE(textStore.lineCount, 2);
  boundedCopy(settings.textCharsetName, "UTF-8", kCharsetLimit);
  boundedCopy(settings.charsetName, "CP866", kCharsetLimit);
  ASSERT_TRUE(recodePosting(&report).ok());
  std::string joined;
  for (int32_t i = 0; i < textStore.lineCount; i++) {
    std::string stored = textStore.lines[i];
    EXPECT_EQ(stored.find_first_not_of("\x86"), stored.size() - 1) << i;  // letters, then the CR
    joined += stored.substr(0, stored.size() - 1);
  }
  EXPECT_EQ(joined, std::string(300, '\x86'));
}

// Whichever conversion call fails, the run is told: no half-converted post.
TEST_F(RecodeTest, FailedConversionCallIsAFailure) {
  load("Subj: Отчёт\n\nПривет\nмир\n");
  boundedCopy(settings.textCharsetName, "UTF-8", kCharsetLimit);
  boundedCopy(settings.charsetName, "CP866", kCharsetLimit);
  boundedCopy(settings.replaceChar, "?", kReplaceCharLimit);
  const FaultLoop conversions{.modes = {kRefused}, .calls = kFaultConvert, .counted = "conversion call", .limit = 50};
  forEachFaultPoint(conversions, [&](FaultPoint& point) {
    Status status;
    point.done = !metFault(point.plan, [&] { status = recodePosting(&report); });
    if (point.done) {
      EXPECT_TRUE(status.ok()) << status.reason;
      return;
    }
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(report.converted);
    resetTextStore();
    load("Subj: Отчёт\n\nПривет\nмир\n");
  });
}

}  // namespace

namespace {

// An origin that grows past its field in UTF-8 is cut between characters,
// and standard error says so: a cut is never silent.
TEST_F(RecodeTest, FieldThatGrowsIsCutWithAWarning) {
  load("Body\n");
  std::string origin(kOriginLimit, '\x86');  // 59 letters Zhe in CP866
  boundedCopy(settings.originText, origin.c_str(), kOriginLimit);
  boundedCopy(settings.textCharsetName, "CP866", kCharsetLimit);
  boundedCopy(settings.charsetName, "UTF-8", kCharsetLimit);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(recodePosting(&report).ok());
  std::string err = testing::internal::GetCapturedStderr();
  std::string expected;
  for (int i = 0; i < 29; i++) expected += "Ж";  // 58 bytes; a 30th would need 60
  EXPECT_EQ(std::string(settings.originText), expected);
  EXPECT_NE(err.find("the origin \"" + origin + "\" is cut to 59 bytes in UTF-8"), std::string::npos) << err;
}

}  // namespace
