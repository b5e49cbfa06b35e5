// The stored lines through loading, recoding and guarding: each line ends in
// its CR, its kept length (which planning reads instead of the bytes) matches
// it, and lines that were replaced, joined, cut or converted in place hold
// the text. Lines far apart in the arena, and a line larger than one of its
// chunks, stay readable to the end (ASan would see a moved or freed one).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "input/body_guard.h"
#include "input/input_findings.h"
#include "input/recode.h"
#include "input/text_loader.h"
#include "tests/support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

class TextStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    resetTextStore();
  }
  void TearDown() override { resetTextStore(); }

  // Loads bytes, recodes from text to stored charset ("" for none) and
  // guards the body as echomail; the stored lines, without their CRs.
  Lines store(const std::string& bytes, const char* text, const char* stored) {
    writeFile(dir / "news.txt", bytes);
    settings.textPath = dir / "news.txt";
    boundedCopy(settings.textCharsetName, text, kCharsetLimit);
    boundedCopy(settings.charsetName, stored, kCharsetLimit);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    InputFindings findings;
    RecodeReport report;
    bool ok = loadText(&findings).ok() && recodePosting(&report).ok() && guardBodyLines(true).ok();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    Lines lines;
    int32_t total = 0;
    for (int32_t i = 0; i < textStore.lineCount; i++) {
      const char* line = textStore.lines[i];
      size_t length = std::strlen(line);
      EXPECT_EQ(textStore.lineLengths[i], int32_t(length)) << "line " << i;
      EXPECT_EQ(line[length - 1], '\r') << "line " << i;
      total += int32_t(length);
      lines.push_back(std::string(line, length - 1));
    }
    EXPECT_EQ(textStore.totalLength, total);
    return lines;
  }

  ScratchDir dir;
};

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; i++) result += text;
  return result;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

TEST_F(TextStoreTest, LinesHoldTheTextAfterEveryStage) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* text;
    const char* stored;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"passed as they are",
       "AREA:X\n\x01PID: y\nSEEN-BY: 1/1\nplain  \n\n\n",
       "",
       "",
       {" AREA:X", "@PID: y", "SEEN+BY: 1/1", "plain"}},
      // A line that grows takes new room; its neighbours stay.
      {"grown in conversion", "\x8F\xE0\xA8\n\nok\n", "CP866", "UTF-8", {"При", "", "ok"}},
      // A line that shrinks is converted in its own room.
      {"shrunk in conversion", "Привет мир\nЖ\n", "UTF-8", "CP866", {"\x8F\xE0\xA8\xA2\xA5\xE2 \xAC\xA8\xE0", "\x86"}},
      {"grown and cut", std::string(200, '\x86') + "\n", "CP866", "UTF-8", {repeated("Ж", 127), repeated("Ж", 73)}},
      // Blanks inside a long line stay; at its end they go.
      {"joined and cut",
       std::string(250, 'a') + "      " + std::string(250, 'b') + "   \n",
       "",
       "",
       {std::string(250, 'a') + "     ", " " + std::string(250, 'b')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetTextStore();
    resetSettings();
    EXPECT_EQ(store(c.bytes, c.text, c.stored), c.expected);
  }
}

// A line of 300,000 bytes arrives in over a thousand pieces, is joined into
// one room larger than a chunk and cut again; the text around it survives.
TEST_F(TextStoreTest, LineLargerThanAChunkIsJoinedAndCutWhole) {
  std::string longLine;
  for (int i = 0; longLine.size() < 300000; i++) longLine += "word" + std::to_string(i) + " ";
  longLine.pop_back();
  Lines lines = store("first\n" + longLine + "\nlast\n", "", "");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "first");
  EXPECT_EQ(lines.back(), "last");
  EXPECT_EQ(joined(Lines(lines.begin() + 1, lines.end() - 1)), longLine);
  for (const std::string& line : lines) EXPECT_LE(line.size(), size_t(kStoredLineLimit));
}

// A text over many chunks that grows in conversion and is cut: the old
// chunks are freed while the lines move, and every line arrives whole.
TEST_F(TextStoreTest, TextOverManyChunksIsConvertedAndCutWhole) {
  std::string text;
  for (int i = 0; i < 4000; i++) text += std::to_string(i) + std::string(200, '\x86') + "\n";
  Lines lines = store(text, "CP866", "UTF-8");
  ASSERT_EQ(lines.size(), 8000u);
  for (int i = 0; i < 4000; i++) {
    ASSERT_EQ(lines[size_t(2 * i)] + lines[size_t(2 * i + 1)], std::to_string(i) + repeated("Ж", 200)) << i;
  }
}

// Loading again after a reset starts from an empty arena: nothing of the
// first text shows through, and the second's lines are its own.
TEST_F(TextStoreTest, ResetFreesTheLinesForTheNextLoad) {
  std::string many;
  for (int i = 0; i < 5000; i++) many += std::string(200, char('a' + i % 26)) + "\n";
  EXPECT_EQ(store(many, "", "").size(), 5000u);
  resetTextStore();
  EXPECT_EQ(store("one\ntwo\n", "", ""), (Lines{"one", "two"}));
}

}  // namespace
