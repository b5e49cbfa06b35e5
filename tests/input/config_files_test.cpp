// The configuration file and the origin file, read from a scratch directory:
// their console lines, how lines and pieces are handed on, and where the
// origin text is found and cut.
#include "input/config_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "input/input_findings.h"
#include "tests/support/test_support.h"

namespace {

std::string repeat(char c, size_t n) { return std::string(n, c); }

// settings is one global object that the readers write into, so it goes back to its defaults
// before each test; otherwise a name or address taken in one test would show up in the next.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSettings(); }

  // Writes bytes as quillox.cfg and reads it through configPath as given.
  void readConfig(const std::string& bytes, const std::string& configName = "quillox.cfg") {
    // The file on disk is named quillox.cfg whatever configName says, so a caller that passes
    // another spelling tests the lookup, not the writing.
    writeFile(dir / "quillox.cfg", bytes);
    settings.configPath = dir / configName;
    testing::internal::CaptureStdout();
    // Findings start empty on each call, so a test that reads twice sees just the second file's
    // refusals and warnings. The read itself must succeed here; a missing file has to be tested
    // without this helper.
    findings = InputFindings{};
    EXPECT_TRUE(readConfigFile(&findings).ok());
    out = testing::internal::GetCapturedStdout();
  }

  ScratchDir dir;
  std::string out;
  InputFindings findings;  // of the last readConfig
};

TEST_F(ConfigFileTest, MissingFileIsReportedOnTheSameLine) {
  settings.configPath = dir / "nothing/QUILLOX.CFG";
  testing::internal::CaptureStdout();
  EXPECT_EQ(readConfigFile(&findings).code, StatusCode::notFound);
  // The / of ScratchDir binds tighter than +, so the path is joined first and then set between the
  // quotes. The line shows the path as it was asked for.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading \"" + dir / "nothing/QUILLOX.CFG" + "\" (Not found)\n");
  EXPECT_EQ(settings.configPath, dir / "nothing/QUILLOX.CFG");
}

TEST_F(ConfigFileTest, EmptyOrCommentOnlyFileChangesNothing) {
  for (const char* bytes : {"", "; one\r\n\r\n   \r\n;To: Bob\r\n", "\x1A"}) {
    // SetUp runs once for the whole test, not for each of these contents, so the loop has to
    // restore the defaults itself.
    resetSettings();
    readConfig(bytes);
    // When the file is found, the closing quote is followed by a blank and the line end; "(Not
    // found)" would stand after that blank.
    EXPECT_EQ(out, "Reading \"" + dir / "quillox.cfg" + "\" \n");
    EXPECT_STREQ(settings.toName, "All");
    EXPECT_EQ(settings.attributes, kAttrLocal);
    EXPECT_EQ(settings.addressCount, 0);
  }
}

// The file is quillox.cfg and the path asks for Quillox.Cfg. The console line keeps the spelling
// asked for, not the one found on disk.
TEST_F(ConfigFileTest, FoundWithoutRegardToCase) {
  readConfig("To: Bob\n", "Quillox.Cfg");
  EXPECT_STREQ(settings.toName, "Bob");
  EXPECT_EQ(out, "Reading \"" + dir / "Quillox.Cfg" + "\" \n");
}

TEST_F(ConfigFileTest, ControlLinesApplyInFileOrder) {
  readConfig(
      "From: First\r\n"
      "Address: 2:240/5\r\n"
      "Attr: c\r\n"
      "Junk that is no control line\r\n"
      " ;To: Bob\r\n"
      "From: Second\r\n"
      "Address: 99\r\n"
      "Attr: k\r\n"
      "Area: $/mail/news\\\\\r\n"
      "Origin: The origin");  // the last line may lack its line end
  // A later From: replaces an earlier one, whereas Attr: letters add up and Address: lines are
  // counted. The blank before ";To: Bob" does not stop it from being a comment, so toName keeps
  // its default.
  EXPECT_STREQ(settings.fromName, "Second");
  EXPECT_STREQ(settings.toName, "All");
  EXPECT_EQ(settings.addressCount, 2);
  // "99" gives a node and no zone, so the zone 2 of the earlier 2:240/5 stays.
  EXPECT_EQ(settings.myAddress.zone, 2);
  EXPECT_EQ(settings.myAddress.node, 99);
  EXPECT_EQ(settings.attributes, kAttrLocal | kAttrCrash | kAttrKillSent);
  EXPECT_EQ(settings.areaPath, "$/mail/news");
  EXPECT_STREQ(settings.originText, "The origin");
}

// Refusals and warnings name the configuration file and the line, counted
// in lines of the file, not in the pieces a long line arrives in.
TEST_F(ConfigFileTest, RefusalsAndWarningsNameTheirLine) {
  testing::internal::CaptureStderr();
  readConfig("To: " + repeat('t', 251) +
             "Subj: The second piece\nAttr: cq\nLockWait: soon\nAddress: 2:240/x\nTzUtc: maybe\n");
  std::string err = testing::internal::GetCapturedStderr();
  std::string file = dir / "quillox.cfg";
  EXPECT_EQ(findings.value.source, "LockWait: line");
  EXPECT_EQ(findings.value.value, "soon");
  EXPECT_EQ(findings.value.file, file);
  EXPECT_EQ(findings.value.line, 3);
  EXPECT_EQ(findings.address.source, "Address: line");
  EXPECT_EQ(findings.address.line, 4);
  const std::string warning = file + ":2: unknown attribute letter(s) \"q\" ignored (known: c f h k p r u)";
  EXPECT_EQ(findings.warnings, std::vector<std::string>{warning});
  EXPECT_EQ(err, "quillox: " + warning + "\n");
}

// A 300-character line is two lines of 255 and 45 characters; each piece's
// own first character decides whether it is a comment.
TEST_F(ConfigFileTest, LongLinesArriveInPieces) {
  // The 18 characters of text and 27 blanks make the 45 that remain of a 300-character line. The
  // blanks are trimmed from the value, so fromName ends at "piece".
  std::string tail = "From: Second piece" + repeat(' ', 27);
  ASSERT_EQ(tail.size(), 45u);
  // The first line opens with ";", yet its second piece starts with "Subj:" and is obeyed. The
  // second line gives 4 + 251 = 255 characters to To: and leaves the tail as a From: line.
  readConfig(";" + repeat('c', 254) + "Subj: After a comment" + repeat('.', 24) + "\n" + "To: " + repeat('t', 251) +
             tail + "\n");
  EXPECT_EQ(std::string(settings.subject), "After a comment" + repeat('.', 24));
  EXPECT_EQ(std::string(settings.toName), repeat('t', 251));  // cut to its field when stored
  EXPECT_STREQ(settings.fromName, "Second piece");
}

TEST_F(ConfigFileTest, NulEndsItsLineAndHidesTheRestOfIt) {
  // The NUL is added as a single char because a plain literal would end there when turned into a
  // string. The 260 letters carry the line past 255 characters, so the reader has to find the real
  // line end before it takes up From:.
  std::string line = std::string("To: Bob", 7) + '\0' + repeat('x', 260) + "Subj: Hidden\n";
  readConfig(line + "From: Next line\n");
  EXPECT_STREQ(settings.toName, "Bob");
  EXPECT_STREQ(settings.subject, "Automated Posting");
  EXPECT_STREQ(settings.fromName, "Next line");
}

// ---------------------------------------------------------------- origin file path

struct OriginPathCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  std::string areaPath;
  std::string originPath;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would print the case as raw bytes.
void PrintTo(const OriginPathCase& c, std::ostream* os) { *os << c.name; }

class OriginPath : public ::testing::TestWithParam<OriginPathCase> {};

TEST_P(OriginPath, BuiltFromAreaPath) {
  EXPECT_EQ(originFilePath(parseAreaSpec(GetParam().areaPath)), GetParam().originPath);
}

// A leading "$" is dropped and .SQO added, a leading "!" gives .jor, and anything else is a
// directory that gets /ORIGIN. For "!/jam/echo.JDX" the mark and the index ending both go, leaving
// /jam/echo and then /jam/echo.jor.
INSTANTIATE_TEST_SUITE_P(
    Origin, OriginPath,
    ::testing::Values(OriginPathCase{"MsgDirectory", "/msg/net", "/msg/net/ORIGIN"},
                      OriginPathCase{"SquishBase", "$/squish/echo", "/squish/echo.SQO"},
                      OriginPathCase{"EmptyArea", "", "/ORIGIN"}, OriginPathCase{"DollarOnly", "$", ".SQO"},
                      OriginPathCase{"JamBase", "!/jam/echo", "/jam/echo.jor"},
                      OriginPathCase{"JamBaseNamedByItsIndex", "!/jam/echo.JDX", "/jam/echo.jor"},
                      OriginPathCase{"DollarInsideIsNoSquishMark", "/a$b", "/a$b/ORIGIN"},
                      OriginPathCase{"BackslashSpelling", "C:\\MSG\\NET", "C:\\MSG\\NET/ORIGIN"},
                      // Far beyond any fixed room: never cut.
                      OriginPathCase{"LongPath", "$" + repeat('p', 600), repeat('p', 600) + ".SQO"}),
    [](const ::testing::TestParamInfo<OriginPathCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- origin file reading

class OriginFileTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSettings(); }

  // Reads the origin file of areaPath; the console line is kept in out.
  bool readOrigin(const std::string& areaPath) {
    settings.areaPath = areaPath;
    testing::internal::CaptureStdout();
    bool found = readOriginFile(parseAreaSpec(settings.areaPath)).ok();
    out = testing::internal::GetCapturedStdout();
    return found;
  }

  ScratchDir dir;
  std::string out;
  InputFindings findings;  // of the last readConfig
};

TEST_F(OriginFileTest, MissingFileShowsItsLineAndLeavesOriginAlone) {
  // A known text is put in first, so that an origin left alone can be told from one that was
  // emptied.
  boundedCopy(settings.originText, "untouched", kOriginLimit);
  EXPECT_FALSE(readOrigin(dir / "MSG/NET"));
  // Unlike the configuration file, a missing origin file adds no "(Not found)" to its line.
  EXPECT_EQ(out, "Reading \"" + dir / "MSG/NET/ORIGIN" + "\"\n");
  EXPECT_STREQ(settings.originText, "untouched");
  EXPECT_EQ(settings.areaPath, dir / "MSG/NET");
}

TEST_F(OriginFileTest, SquishBaseFoundWithoutRegardToCase) {
  makeDirs(dir / "fido");
  writeFile(dir / "fido/news.sqo", "Base origin\r\n");
  // Directory and file name both differ in case from what is on disk, so each part of the path has
  // to be matched, not just the last.
  EXPECT_TRUE(readOrigin("$" + dir / "Fido/NEWS"));
  EXPECT_EQ(out, "Reading \"" + dir / "Fido/NEWS.SQO" + "\"\n");
  EXPECT_STREQ(settings.originText, "Base origin");
}

TEST_F(OriginFileTest, MsgDirectoryFoundWithoutRegardToCase) {
  makeDirs(dir / "net");
  writeFile(dir / "net/Origin", "Directory origin\n");
  EXPECT_TRUE(readOrigin(dir / "NET"));
  EXPECT_EQ(out, "Reading \"" + dir / "NET/ORIGIN" + "\"\n");
  EXPECT_STREQ(settings.originText, "Directory origin");
}

TEST_F(OriginFileTest, LongAreaPathIsNeitherCutNorOverrun) {
  std::string area = dir.path;
  // Four names of 100 letters add 404 characters to the path, while each name stays within what
  // common file systems allow.
  for (int i = 0; i < 4; i++) area += "/" + repeat(char('a' + i), 100);
  makeDirs(area);
  writeFile(area + "/ORIGIN", "Deep origin\n");
  EXPECT_TRUE(readOrigin(area));
  EXPECT_EQ(out, "Reading \"" + area + "/ORIGIN" + "\"\n");
  EXPECT_STREQ(settings.originText, "Deep origin");
}

struct OriginTextCase {
  const char* name;
  std::string bytes;
  std::string origin;
};
void PrintTo(const OriginTextCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class OriginText : public OriginFileTest, public ::testing::WithParamInterface<OriginTextCase> {};

TEST_P(OriginText, FirstLineBecomesOriginText) {
  makeDirs(dir / "area");
  writeFile(dir / "area/ORIGIN", GetParam().bytes);
  // An existing file replaces the origin even when its first line is empty, so the old text must
  // be gone in the cases that expect "".
  boundedCopy(settings.originText, "replaced", kOriginLimit);
  EXPECT_TRUE(readOrigin(dir / "area"));
  EXPECT_EQ(std::string(settings.originText), GetParam().origin);
}

// 30 + 1 + 39 = 70 characters; cut to 59, it keeps the blank and 28 of the r's.
const std::string seventy = repeat('o', 30) + " " + repeat('r', 39);

// Leading blanks go before the cut to 59 but do count towards the 127 characters read. In
// CutAfterBlankIsTrimmed, 58 letters and a blank make up the 59, and trimming then leaves 58. The
// high-byte literal is split because the "e" would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Origin, OriginText,
    ::testing::Values(OriginTextCase{"FirstLineOnly", "One\r\nTwo\r\n", "One"},
                      OriginTextCase{"NoLineEnd", "Only", "Only"}, OriginTextCase{"EmptyFile", "", ""},
                      OriginTextCase{"BlankFirstLine", "  \t \r\nSecond\r\n", ""},
                      OriginTextCase{"CtrlZOnly", "\x1A", ""},
                      OriginTextCase{"LeadingBlanksAndTabsGo", "\t  Spaced  origin \t\r\n", "Spaced  origin"},
                      OriginTextCase{"SeventyCharactersCutTo59", "\t  " + seventy + "\n", seventy.substr(0, 59)},
                      // The cut comes before trimming: a blank just before it goes as well.
                      OriginTextCase{"CutAfterBlankIsTrimmed", repeat('a', 58) + " bcd\n", repeat('a', 58)},
                      OriginTextCase{"Exactly59", repeat('z', 59) + "\r\n", repeat('z', 59)},
                      // Only the first 127 characters of the line are read, blanks included.
                      OriginTextCase{"FarIndentedTextNeverRead", repeat(' ', 127) + "Late\n", ""},
                      OriginTextCase{"LoneCrIsText", "Left\rRight\r\n", "Left\rRight"},
                      OriginTextCase{"NulEndsText", std::string("Keep\0Drop\n", 10), "Keep"},
                      OriginTextCase{"HighBytesKept",
                                     "Gr\xFC\xDF"
                                     "e\n",
                                     "Gr\xFC\xDF"
                                     "e"}),
    [](const ::testing::TestParamInfo<OriginTextCase>& info) { return std::string(info.param.name); });

}  // namespace
