// The text loader against real files in a scratch directory: how raw bytes
// (line ends, Ctrl-Z, long lines, NUL bytes) become head lines and stored
// body lines, and where the line limit cuts.
#include "input/text_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "input/input_findings.h"
#include "tests/support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

std::string repeat(char c, size_t n) { return std::string(n, c); }

// n body lines "line 1" ... "line n", each ended by CR LF.
std::string numberedLines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; i++) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class TextLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    resetTextStore();
  }
  void TearDown() override { resetTextStore(); }

  // Writes bytes as the text file and loads it; the console lines are kept.
  bool load(const std::string& bytes) {
    writeFile(dir / "news.txt", bytes);
    settings.textPath = dir / "news.txt";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    findings = InputFindings{};
    bool loaded = loadText(&findings).ok();
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return loaded;
  }

  // The stored lines, checked against the store's own bookkeeping on the way.
  Lines stored() const {
    Lines lines;
    int32_t total = 0;
    for (int32_t i = 0; i < textStore.lineCount; i++) {
      const char* line = textStore.lines[i];
      EXPECT_NE(line, nullptr);
      if (!line) continue;
      size_t length = std::strlen(line);
      EXPECT_GE(length, 1u);
      EXPECT_LE(length, 256u);
      EXPECT_EQ(line[length - 1], '\r') << "line " << i;
      EXPECT_EQ(textStore.lineLengths[i], int32_t(length)) << "line " << i;
      total += int32_t(length);
      lines.push_back(line);
    }
    EXPECT_EQ(textStore.totalLength, total);
    EXPECT_EQ(textStore.nextLine, 0);
    return lines;
  }

  ScratchDir dir;
  std::string out, err;
  InputFindings findings;  // of the last load
};

// ---------------------------------------------------------------- raw bytes to lines

struct PieceCase {
  const char* name;
  std::string bytes;
  Lines expected;
};
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class TextPieces : public TextLoaderTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(TextPieces, StoresExactlyTheseLines) {
  const PieceCase& c = GetParam();
  ASSERT_TRUE(load(c.bytes));
  EXPECT_EQ(stored(), c.expected);
  EXPECT_EQ(err, "");
}

const std::string x255 = repeat('x', 255);
const std::string y45 = repeat('y', 45);

INSTANTIATE_TEST_SUITE_P(
    Loader, TextPieces,
    ::testing::Values(
        PieceCase{"CrLfAndLf", "one\r\ntwo\nthree", {"one\r", "two\r", "three\r"}},
        // A CR that is not followed by LF is an ordinary character.
        PieceCase{"LoneCrInsideLine", "a\rb\r\n", {"a\rb\r"}},
        PieceCase{"LoneCrBeforeCrLf", "abc\r\r\nnext\n", {"abc\r", "next\r"}},
        PieceCase{"LoneCrOnlyLineEnds", "one\rtwo\r", {"one\rtwo\r"}},
        PieceCase{"CtrlZLastByte", "Text\r\n\x1A", {"Text\r"}},
        PieceCase{"CtrlZLastByteNoLineEnd", "Text\x1A", {"Text\r"}},
        PieceCase{"CtrlZInsideIsText",
                  "a\x1A"
                  "b\r\n",
                  {"a\x1A"
                   "b\r"}},
        PieceCase{"CtrlZBeforeFinalLine", "a\r\n\x1A\r\nb\r\n", {"a\r", "\x1A\r", "b\r"}},
        PieceCase{"Line254ArrivesWhole", repeat('x', 254) + "\nend\n", {repeat('x', 254) + "\r", "end\r"}},
        PieceCase{"Line300TwoPieces", x255 + y45 + "\n", {x255 + "\r", y45 + "\r"}},
        PieceCase{"Line510ThreePieces", x255 + x255 + "\r\nz\n", {x255 + "\r", x255 + "\r", "\r", "z\r"}},
        // The line end of a 255-character body line is a piece of its own: a blank line.
        PieceCase{"Line255AfterBodyLine", "first\n" + x255 + "\r\nlast\n", {"first\r", x255 + "\r", "\r", "last\r"}},
        PieceCase{"Line255IsLastLine", "first\n" + x255 + "\n", {"first\r", x255 + "\r"}},
        // Trimming can take a piece's end: the second piece is blanks only.
        PieceCase{"SecondPieceAllBlanks", x255 + "     \nz\n", {x255 + "\r", "\r", "z\r"}},
        PieceCase{"LeadingBlanksStayTrailingGo", "  elevenchars  \r\n", {"  elevenchars\r"}},
        PieceCase{"TrailingWhiteSpaceOfEveryKind", "text \t\v\f\r\n", {"text\r"}},
        PieceCase{"HighBytesAreText", "\xE4\xF6\xFC \xA0\n", {"\xE4\xF6\xFC \xA0\r"}},
        PieceCase{"BlankLinesInsideStayEndsGo", "\n \n\ta\n\n\t\nb\n\n\n\n", {"\ta\r", "\r", "\r", "b\r"}},
        // A NUL ends its line; the rest of that line goes, the next line is read as usual.
        PieceCase{"NulEndsLine", std::string("ab\0cd\r\nnext\r\n", 13), {"ab\r", "next\r"}},
        PieceCase{"NulFirstInBodyLine", std::string("first\n\0gone\nlast\n", 17), {"first\r", "\r", "last\r"}},
        PieceCase{"NulInLongLineDropsItsOtherPieces",
                  "first\n" + repeat('x', 10) + std::string(1, '\0') + repeat('y', 400) + "\nlast\n",
                  {"first\r", repeat('x', 10) + "\r", "last\r"}},
        PieceCase{"NulIn255LineDropsItsLineEndPiece",
                  repeat('x', 100) + std::string(1, '\0') + repeat('y', 154) + "\nlast\n",
                  {repeat('x', 100) + "\r", "last\r"}},
        PieceCase{"NulInLastLineWithoutLineEnd", std::string("a\nb\0c", 5), {"a\r", "b\r"}}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- head, lead-in, body

TEST_F(TextLoaderTest, HeadLinesApplyThenBlankLinesThenBody) {
  ASSERT_TRUE(
      load("; a comment\r\n"
           "To: Bob\r\n"
           "Subj: Weekly news\r\n"
           "\r\n"
           " \t \r\n"
           "Body line\r\n"
           "\r\n"
           "; kept as text\r\n"
           "From: also text\r\n"
           "\r\n\r\n\r\n"));
  EXPECT_STREQ(settings.toName, "Bob");
  EXPECT_STREQ(settings.subject, "Weekly news");
  EXPECT_STREQ(settings.fromName, "Quillox 1.0/32");
  EXPECT_EQ(stored(), (Lines{"Body line\r", "\r", "; kept as text\r", "From: also text\r"}));
  // The three trailing blank lines are gone from the total as well.
  EXPECT_EQ(textStore.totalLength, 10 + 1 + 15 + 16);
}

TEST_F(TextLoaderTest, FirstNonControlLineIsFirstBodyLine) {
  ASSERT_TRUE(load("To: Bob\nHello there\nTo: Carl\n"));
  EXPECT_STREQ(settings.toName, "Bob");
  EXPECT_EQ(stored(), (Lines{"Hello there\r", "To: Carl\r"}));
}

TEST_F(TextLoaderTest, BlankLineEndsHeadForGood) {
  ASSERT_TRUE(load("To: Bob\n\nSubj: Not a head line\n"));
  EXPECT_STREQ(settings.toName, "Bob");
  EXPECT_STREQ(settings.subject, "Automated Posting");
  EXPECT_EQ(stored(), Lines{"Subj: Not a head line\r"});
}

TEST_F(TextLoaderTest, SemicolonCountsOnlyAsFirstCharacter) {
  ASSERT_TRUE(load(" ; indented\nText\n"));
  EXPECT_EQ(stored(), (Lines{" ; indented\r", "Text\r"}));
}

TEST_F(TextLoaderTest, HeadLineWithCrLfAndLoneCrInside) {
  // The control line's value ends at the lone CR; the line is used up.
  ASSERT_TRUE(load("To: Bob\rSubj: lost\r\nText\r\n"));
  EXPECT_STREQ(settings.toName, "Bob");
  EXPECT_STREQ(settings.subject, "Automated Posting");
  EXPECT_EQ(stored(), Lines{"Text\r"});
}

TEST_F(TextLoaderTest, NulInHeadLineEndsThatLineOnly) {
  ASSERT_TRUE(load(std::string("To: Bob\0Subj: lost\nSubj: Kept\nText\n", 35)));
  EXPECT_STREQ(settings.toName, "Bob");
  EXPECT_STREQ(settings.subject, "Kept");
  EXPECT_EQ(stored(), Lines{"Text\r"});
}

// A 255-character head line: its line end arrives as an empty piece, which is
// no control line, so it ends the head and is itself skipped.
TEST_F(TextLoaderTest, LineEndOf255CommentEndsHead) {
  ASSERT_TRUE(load(";" + repeat('c', 254) + "\r\nTo: Bob\r\nText\r\n"));
  EXPECT_STREQ(settings.toName, "All");
  EXPECT_EQ(stored(), (Lines{"To: Bob\r", "Text\r"}));
}

TEST_F(TextLoaderTest, LineEndOf255ControlLineEndsHead) {
  std::string subject = "Subj: " + repeat('s', 249);
  ASSERT_EQ(subject.size(), 255u);
  ASSERT_TRUE(load(subject + "\nTo: Bob\nText\n"));
  EXPECT_EQ(std::string(settings.subject), repeat('s', 249));  // cut to its field when stored
  EXPECT_STREQ(settings.toName, "All");
  EXPECT_EQ(stored(), (Lines{"To: Bob\r", "Text\r"}));
}

TEST_F(TextLoaderTest, LongHeadLineSecondPieceIsParsedOnItsOwn) {
  // 300 characters: the first piece is a control line, the second one too.
  std::string first = "To: " + repeat('t', 251);
  std::string second = "Subj: Second piece" + repeat(' ', 27);
  ASSERT_TRUE(load(first + second + "\nText\n"));
  EXPECT_EQ(std::string(settings.toName), repeat('t', 251));
  EXPECT_STREQ(settings.subject, "Second piece");
  EXPECT_EQ(stored(), Lines{"Text\r"});
}

TEST_F(TextLoaderTest, AttributesAndAddressesFromHead) {
  settings.attributes = kAttrLocal | kAttrCrash;  // as a configuration file may leave them
  ASSERT_TRUE(load("Attr: h\nAddress: 2:240/5\nNetmail: 9/9\nText\n"));
  EXPECT_EQ(settings.attributes, kAttrLocal | kAttrHold);
  EXPECT_EQ(settings.addressCount, 1);
  EXPECT_EQ(settings.destAddress.zone, 2);
  EXPECT_EQ(settings.isNetmail, 1);
}

// A refused value of the head is kept with the file and the line it stood
// on, the first of each kind; the setting keeps what it held. A head file
// (-H) places its own in the same way.
TEST_F(TextLoaderTest, RefusedHeadValuesNameTheirFileAndLine) {
  ASSERT_TRUE(load("Subj: News\nNetmail: 12 messages\nTag: two words\nAddress: 1:2/x\nAttr: pz\nText\n"));
  EXPECT_EQ(settings.isNetmail, 0);
  EXPECT_EQ(settings.echoTag[0], '\0');
  EXPECT_EQ(settings.addressCount, 0);
  EXPECT_EQ(findings.address.source, "Netmail: line");
  EXPECT_EQ(findings.address.value, "12 messages");
  EXPECT_EQ(findings.address.file, dir / "news.txt");
  EXPECT_EQ(findings.address.line, 2);
  EXPECT_EQ(findings.value.source, "Tag: line");
  EXPECT_EQ(findings.value.line, 3);
  EXPECT_EQ(findings.warnings,
            std::vector<std::string>{dir / "news.txt" + ":5: unknown attribute letter(s) \"z\" ignored (known: c f h "
                                                        "k p r u)"});

  writeFile(dir / "head.txt", "; the sysop's head\nTo: Bob\nTzUtc: yes\nLockWait: soon\nPacketTo: 1:2/x\n");
  findings = InputFindings{};
  testing::internal::CaptureStderr();
  ASSERT_TRUE(loadHeadFile(dir / "head.txt", &findings).ok());
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(settings.toName, "Bob");
  // Node keywords count only in the configuration file: warned about, never refused.
  EXPECT_EQ(findings.value.source, "");
  EXPECT_EQ(findings.address.source, "");
  EXPECT_EQ(findings.warnings.size(), 3u);
  writeFile(dir / "head.txt", "To: Carl\nAddress: 2:240/5\nAddress: 2:240/x\n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(loadHeadFile(dir / "head.txt", &findings).ok());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(findings.address.file, dir / "head.txt");
  EXPECT_EQ(findings.address.line, 3);
  EXPECT_EQ(findings.address.value, "2:240/x");
}

// A text may come from someone else: its head shapes the message, never the
// node. Lines that name files, locks, routing or secrets are taken out with
// the head, unapplied, and each is named on standard error.
struct HeadLineCase {
  const char* line;
  bool applied;  // false: refused, and the head goes on
};

TEST_F(TextLoaderTest, HeadKeepsMessageKeywordsAndRefusesNodeKeywords) {
  const HeadLineCase cases[] = {
      {"To: Bob", true},
      {"From: Carl", true},
      {"Subj: News", true},
      {"Origin: Somewhere", true},
      {"Charset: LATIN-1", true},
      {"Address: 2:240/5", true},
      {"Attr: p", true},
      {"Area: /tmp/elsewhere", true},
      {"Netmail: 2:240/1", true},
      {"Tag: LOCAL.NEWS", true},
      {"LogFile: evil.log", false},
      {"TossLog: evil.toss", false},
      {"Flag: evil.flag", false},
      {"Sequencer: evil.seq", false},
      {"LockWait: 5", false},
      {"PacketTo: 2:240/1", false},
      {"PacketPassword: SECRET", false},
      {"tzutc: yes", false},
  };
  for (const HeadLineCase& c : cases) {
    resetSettings();
    resetTextStore();
    PostSettings before = settings;
    ASSERT_TRUE(load(std::string(c.line) + "\r\nSubj: After\r\n\r\nBody\r\n")) << c.line;
    EXPECT_STREQ(settings.subject, "After") << "the head goes on after " << c.line;
    EXPECT_EQ(stored(), Lines{"Body\r"}) << c.line;
    if (c.applied) {
      EXPECT_EQ(err, "") << c.line;
      continue;
    }
    std::string keyword(c.line, std::strchr(c.line, ':') + 1);
    EXPECT_EQ(err, "quillox: " + dir / "news.txt" + ":1: " + keyword +
                       " counts only in the configuration file; line not applied\n");
    EXPECT_EQ(settings.logPath, before.logPath);
    EXPECT_EQ(settings.tossLogPath, before.tossLogPath);
    EXPECT_EQ(settings.flagPath, before.flagPath);
    EXPECT_EQ(settings.sequencerPath, before.sequencerPath);
    EXPECT_EQ(settings.lockWaitSeconds, before.lockWaitSeconds);
    EXPECT_EQ(settings.packetToSet, 0);
    EXPECT_STREQ(settings.packetPassword, "");
    EXPECT_EQ(settings.tzUtc, before.tzUtc);
  }
}

// A line that starts like a control line but is none ends the head, as it
// always did; the writer learns which line it was.
TEST_F(TextLoaderTest, StrayKeywordEndsTheHeadWithAWarning) {
  ASSERT_TRUE(load("Subj: News\nNetmail:\nTo: Bob\nText\n"));
  EXPECT_STREQ(settings.toName, "All");
  EXPECT_EQ(settings.isNetmail, 0);
  EXPECT_EQ(stored(), (Lines{"Netmail:\r", "To: Bob\r", "Text\r"}));
  EXPECT_EQ(err, "quillox: " + dir / "news.txt" +
                     ":2: \"Netmail:\" is no control line (a keyword, a blank, a value); the head ends here\n");
  // Text that merely begins the body is no mistake.
  ASSERT_TRUE(load("Subj: News\nHello there\n"));
  EXPECT_EQ(err, "");
}

// ---------------------------------------------------------------- console

TEST_F(TextLoaderTest, ReadingLineShowsPathAsGiven) {
  ASSERT_TRUE(load("Text\n"));
  EXPECT_EQ(out, "Reading \"" + dir / "news.txt" + "\"\n");
  EXPECT_EQ(settings.textPath, dir / "news.txt");
}

TEST_F(TextLoaderTest, MissingFileShowsReadingLineAndFails) {
  settings.textPath = dir / "NO/such.TXT";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(loadText(&findings).ok());
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, "Reading \"" + dir / "NO/such.TXT" + "\"\n");
  EXPECT_EQ(settings.textPath, dir / "NO/such.TXT");
  EXPECT_EQ(textStore.lineCount, 0);
}

TEST_F(TextLoaderTest, EmptyPathShowsEmptyQuotesAndFails) {
  settings.textPath.clear();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(loadText(&findings).ok());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading \"\"\n");
}

TEST_F(TextLoaderTest, FileFoundWithoutRegardToCase) {
  writeFile(dir / "news.txt", "Text\n");
  makeDirs(dir / "sub");
  writeFile(dir / "sub/Report.Txt", "Report\n");
  settings.textPath = dir / "SUB\\REPORT.TXT";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(loadText(&findings).ok());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(stored(), Lines{"Report\r"});
}

// ---------------------------------------------------------------- the line limit

TEST_F(TextLoaderTest, JustBelowLimitNoMessage) {
  ASSERT_TRUE(load(numberedLines(1, 9999)));
  EXPECT_EQ(textStore.lineCount, 9999);
  EXPECT_EQ(err, "");
}

TEST_F(TextLoaderTest, ExactlyTenThousandStoredWithMessage) {
  ASSERT_TRUE(load("To: Bob\n\n" + numberedLines(1, 10000)));
  Lines lines = stored();
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.front(), "line 1\r");
  EXPECT_EQ(lines.back(), "line 10000\r");
  EXPECT_EQ(err, "Maximum number of lines (10000) reached.\n");
  EXPECT_EQ(out, "Reading \"" + dir / "news.txt" + "\"\n");
}

TEST_F(TextLoaderTest, MoreThanTenThousandStopsReading) {
  ASSERT_TRUE(load(numberedLines(1, 10500)));
  Lines lines = stored();
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.back(), "line 10000\r");
  EXPECT_EQ(err, "Maximum number of lines (10000) reached.\n");
}

TEST_F(TextLoaderTest, BlankTenThousandthLineIsDroppedAfterwards) {
  // Lines 9999 and 10000 are blank; the text after them is never read.
  ASSERT_TRUE(load(numberedLines(1, 9998) + "\n \n" + numberedLines(10001, 10005)));
  Lines lines = stored();
  ASSERT_EQ(lines.size(), 9998u);
  EXPECT_EQ(lines.back(), "line 9998\r");
  EXPECT_EQ(err, "Maximum number of lines (10000) reached.\n");
}

TEST_F(TextLoaderTest, PiecesCountTowardsTheLimit) {
  // 5000 lines of 300 characters are 10000 pieces.
  std::string text;
  for (int i = 0; i < 5001; i++) text += x255 + y45 + "\n";
  ASSERT_TRUE(load(text));
  EXPECT_EQ(textStore.lineCount, 10000);
  EXPECT_EQ(textStore.totalLength, 5000 * (256 + 46));
  EXPECT_EQ(err, "Maximum number of lines (10000) reached.\n");
}

// ---------------------------------------------------------------- no body

struct NoBodyCase {
  const char* name;
  std::string bytes;
};
void PrintTo(const NoBodyCase& c, std::ostream* os) { *os << c.name; }

class TextWithoutBody : public TextLoaderTest, public ::testing::WithParamInterface<NoBodyCase> {};

TEST_P(TextWithoutBody, IsRefusedAsInvalid) {
  writeFile(dir / "news.txt", GetParam().bytes);
  settings.textPath = dir / "news.txt";
  testing::internal::CaptureStdout();
  Status status = loadText(&findings);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status.code, StatusCode::invalid);
  EXPECT_EQ(status.reason, dir / "news.txt: no body lines");
}

INSTANTIATE_TEST_SUITE_P(Loader, TextWithoutBody,
                         ::testing::Values(NoBodyCase{"EmptyFile", ""}, NoBodyCase{"CtrlZOnly", "\x1A"},
                                           NoBodyCase{"HeadLinesOnly", "To: Bob\r\n; comment\r\nSubj: Hi\r\n"},
                                           NoBodyCase{"HeadThenBlankLines", "To: Bob\r\n\r\n \t\r\n\r\n"},
                                           NoBodyCase{"BlankLinesOnly", "\n\n   \n\f\n"},
                                           NoBodyCase{"NulLinesOnly", std::string("\0abc\n\0\n", 7)}),
                         [](const ::testing::TestParamInfo<NoBodyCase>& info) { return std::string(info.param.name); });

}  // namespace
