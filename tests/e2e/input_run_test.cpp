// The input side of a run, seen from outside: the built quillox is run in a
// scratch directory, and its standard output, standard error and exit code
// are compared whole. Settings that reach the area are read back through the
// library's reading calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

namespace {

// A path as the console shows it: as given, since on a case-sensitive file
// system another case names another file.
std::string shown(std::string path) { return path; }

// The banner as the binary shows it: everything up to and including its
// fourth line feed (empty line, title, notice, empty line).
const std::string& banner() {
  // Filled by one run of the program on the first call in the test process. Later calls return the
  // same string, so the reference stays valid for every test.
  static const std::string text = [] {
    RunResult r = runProgram(quilloxBinary(), {"-?"});
    size_t length = 0;
    // Stops after the fourth line feed or at the end of the output, whichever comes first, so
    // output that is too short gives a shorter text and not a read past its end. With
    // "\nA\nB\n\nrest" the line feeds are at 0, 2, 4 and 5, and length ends at 6, one past the
    // last of them.
    for (int lineFeeds = 0; lineFeeds < 4 && length < r.out.size(); length++)
      if (r.out[length] == '\n') lineFeeds++;
    return r.out.substr(0, length);
  }();
  return text;
}

// A file that was found leaves a blank between the closing quote and the line feed. The outputs
// are compared byte for byte, so that blank has to stay.
std::string readingConfig(const std::string& path, bool found) {
  return "Reading \"" + shown(path) + "\" " + (found ? "\n" : "(Not found)\n");
}
// The form for text and origin files: no blank after the quote, and no word on whether the file
// was found. A missing file shows only in the error that follows.
std::string readingLine(const std::string& path) { return "Reading \"" + shown(path) + "\"\n"; }

class InputRunTest : public ::testing::Test {
 protected:
  // Most expected outputs below start with banner(), so its shape is checked before each test. A
  // fatal failure here keeps the test body from running against a wrong prefix.
  void SetUp() override {
    ASSERT_EQ(banner().rfind("\nQuillox 1.0/32 - the Fidonet/Squish Message Base Writer\n   ", 0), 0u);
    // Relies on the assertion above: a banner shorter than two bytes would make size() - 2 wrap
    // around and substr throw.
    ASSERT_EQ(banner().substr(banner().size() - 2), "\n\n");
  }

  // Runs in the scratch directory, so a relative option such as -Tnews.txt finds the file a test
  // wrote to dir / "news.txt".
  RunResult run(const std::vector<std::string>& args) { return runProgram(quilloxBinary(), args, dir.path); }

  // An empty Squish base "$<dir>/name", made with quillox-area.
  std::string makeSquishArea(const std::string& name) {
    // The slash binds tighter than the plus, so the path is joined first and the "$" is put before
    // the whole of it. The "-C" + dir / "x" arguments below work the same way.
    std::string area = "$" + dir / name;
    RunResult r = runProgram(quilloxAreaBinary(), {"create", area});
    // EXPECT and not ASSERT, because the fatal form returns without a value and so compiles only
    // in functions returning void.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return area;
  }

  // The messages of a Squish base, read back through the library.
  std::vector<StoredMessage> messagesOf(const std::string& area) {
    // Takes the name as makeSquishArea returns it and drops the leading "$", which marks the type
    // on the command line; here the type is passed separately.
    ReadBack read = readBack(area.substr(1), kAreaTypeSquish);
    EXPECT_TRUE(read.status.ok()) << read.status.reason;
    return read.messages;
  }

  // An empty configuration file, so that the run reads none of its settings.
  std::string emptyConfig() {
    writeFile(dir / "empty.cfg", "");
    return dir / "empty.cfg";
  }

  // GoogleTest builds a new fixture object for each test, so no test sees files or bases left by
  // another.
  ScratchDir dir;
};

// ---------------------------------------------------------------- exit codes before writing

TEST_F(InputRunTest, HelpAfterPathOptionsReadsNothing) {
  writeFile(dir / "news.txt", "Text\n");
  RunResult help = run({"-?"});
  // The unknown option stands last, after three good ones. The output must still equal that of -?,
  // which shows that no path was opened while the options were being read.
  RunResult r = run({"-Tnews.txt", "-C" + dir / "q.cfg", "-A2:240/5", "-Z"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, help.out);
  EXPECT_EQ(r.out.find("Reading"), std::string::npos);
  EXPECT_EQ(r.err, "quillox: \"-Z\": no such option; -h lists them\n");
}

struct NoBodyCase {
  const char* name;
  std::string text;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Failure messages then show the case name instead of raw bytes.
void PrintTo(const NoBodyCase& c, std::ostream* os) { *os << c.name; }

class NoBodyRun : public InputRunTest, public ::testing::WithParamInterface<NoBodyCase> {};

TEST_P(NoBodyRun, EndsWithCodeTwo) {
  writeFile(dir / "quillox.cfg", "Address: 2:240/5\n");
  writeFile(dir / "news.txt", GetParam().text);
  // The address is given twice and no area is named, so code 2 can come only from the text, and
  // before any area is needed.
  RunResult r = run({"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt", "-A2:240/5"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, banner() + readingConfig(dir / "quillox.cfg", true) + readingLine(dir / "news.txt") +
                       "\nError; no control information in file!\n\n");
  EXPECT_EQ(r.err, "quillox: " + dir / "news.txt: no body lines\n");
}

// A file of no bytes, a head with a comment line, and a head followed by an empty line, a line of
// blanks and the byte 0x1A: none of these counts as a body line. The names become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(InputRun, NoBodyRun,
                         ::testing::Values(NoBodyCase{"EmptyFile", ""},
                                           NoBodyCase{"HeadOnly", "; posted weekly\r\nTo: Bob\r\nSubj: News\r\n"},
                                           NoBodyCase{"HeadAndBlankLines", "To: Bob\r\n\r\n  \r\n\x1A"}),
                         [](const ::testing::TestParamInfo<NoBodyCase>& info) { return std::string(info.param.name); });

TEST_F(InputRunTest, MissingTextFileEndsWithCodeThree) {
  writeFile(dir / "quillox.cfg", "Address: 2:240/5\n");
  RunResult r = run({"-C" + dir / "quillox.cfg", "-T" + dir / "missing.txt"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, banner() + readingConfig(dir / "quillox.cfg", true) + readingLine(dir / "missing.txt") +
                       "\nError; Text file not found!\n\n");
  EXPECT_EQ(r.err, "quillox: " + dir / "missing.txt: No such file or directory\n");
}

// A directory named as the text file cannot be read: code 3, the reason on
// standard error, and the area untouched.
TEST_F(InputRunTest, TextFileThatIsADirectoryEndsWithCodeThree) {
  std::string area = makeSquishArea("news");
  std::string before = readFile(dir / "news.sqd") + readFile(dir / "news.sqi");
  makeDirs(dir / "text");
  // The area exists and an address is given, which leaves the text file as the one thing that can
  // fail.
  RunResult r = run({"-C" + emptyConfig(), "-T" + dir / "text", "-M" + area, "-A2:240/5"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, banner() + readingConfig(dir / "empty.cfg", true) + readingLine(dir / "text") +
                       "\nError; Text file not found!\n\n");
  EXPECT_EQ(r.err, "quillox: " + dir / "text: cannot be read: a directory, not a regular file\n");
  EXPECT_EQ(readFile(dir / "news.sqd") + readFile(dir / "news.sqi"), before);
}

TEST_F(InputRunTest, MissingTextFileWinsOverMissingArea) {
  // -M and -A are applied only after the text file: the area is never looked at.
  RunResult r = run({"-C" + emptyConfig(), "-T" + dir / "missing.txt", "-M" + dir / "noarea", "-A2:240/5"});
  // Both files are missing, and the code tells which was met first: 3 for the text, where the area
  // would have given 6. The output accordingly has no line for an origin file.
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, banner() + readingConfig(dir / "empty.cfg", true) + readingLine(dir / "missing.txt") +
                       "\nError; Text file not found!\n\n");
  EXPECT_EQ(r.err, "quillox: " + dir / "missing.txt: No such file or directory\n");
}

TEST_F(InputRunTest, NoAddressEndsWithCodeFour) {
  writeFile(dir / "quillox.cfg", "; no address here\nFrom: Sysop\n");
  writeFile(dir / "news.txt", "Subj: News\r\n\r\nText\r\n");
  // The area is missing too, so code 4 instead of 6 shows that the address is checked before the
  // area is opened.
  RunResult r = run({"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt", "-M" + dir / "noarea"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, banner() + readingConfig(dir / "quillox.cfg", true) + readingLine(dir / "news.txt") +
                       "\nError; No address set!\n\n");
  EXPECT_EQ(r.err, "quillox: no own address: give -A or an Address: line in " + dir / "quillox.cfg or the text head\n");
}

TEST_F(InputRunTest, LineLimitWarningGoesToStandardErrorOnly) {
  std::string text;
  // One line more than the limit of 10000. With no address set, the run goes on past the warning
  // and ends with code 4, so the warning alone does not stop it and no base is needed.
  for (int i = 1; i <= 10001; i++) text += "line " + std::to_string(i) + "\r\n";
  writeFile(dir / "news.txt", text);
  RunResult r = run({"-C" + emptyConfig(), "-T" + dir / "news.txt"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, banner() + readingConfig(dir / "empty.cfg", true) + readingLine(dir / "news.txt") +
                       "\nError; No address set!\n\n");
  EXPECT_EQ(r.err,
            "Maximum number of lines (10000) reached.\nquillox: no own address: give -A or an Address: line in " +
                dir / "empty.cfg or the text head\n");
}

// An own address from the text head alone passes the address check; the run
// then reads the origin file of the missing area and ends with code 6.
TEST_F(InputRunTest, MissingMsgAreaEndsWithCodeSixAfterOriginLine) {
  writeFile(dir / "news.txt", "Address: 2:240/5\r\nText\r\n");
  // The C++ literal ends in a single backslash. The run takes it as a directory separator: the
  // origin path reads NOAREA/ORIGIN, and the error names the directory without it.
  RunResult r = run({"-C" + emptyConfig(), "-T" + dir / "news.txt", "-M" + dir / "NOAREA\\"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.out, banner() + readingConfig(dir / "empty.cfg", true) + readingLine(dir / "news.txt") +
                       readingLine(dir / "NOAREA/ORIGIN") + "\nError; Message base open failed!\n\n");
  EXPECT_EQ(r.err, "quillox: " + dir / "NOAREA: No such directory\n");
}

TEST_F(InputRunTest, MissingSquishAreaShowsItsSqoPath) {
  // The area comes from the configuration here, not from -M, and still leads to the origin file
  // and to code 6.
  writeFile(dir / "quillox.cfg", "Area: $" + dir / "nobase\r\n");
  writeFile(dir / "news.txt", "Text\r\n");
  RunResult r = run({"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt", "-A2:240/5"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.out, banner() + readingConfig(dir / "quillox.cfg", true) + readingLine(dir / "news.txt") +
                       readingLine(dir / "nobase.SQO") + "\nError; Message base open failed!\n\n");
  EXPECT_EQ(r.err, "quillox: " + dir / "nobase.sqd: No such file or directory\n");
}

// The library's reason for refusing a base reaches the sysop; a base named
// by its .sqd file is the base itself.
TEST_F(InputRunTest, DamagedBaseIsRefusedWithItsReason) {
  std::string area = makeSquishArea("news");
  writeFile(dir / "news.txt", "Text\r\n");
  writeFile(dir / "quillox.cfg", "; nothing set here\n");
  // This post has to succeed first, so that the later refusal can be blamed on the cut alone. It
  // also shows that .SQD in capitals reaches news.sqd.
  RunResult good = run({"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt", "-M" + area + ".SQD", "-A2:240/5"});
  ASSERT_EQ(good.exitCode, 0) << good.err;
  std::string sqd = readFile(dir / "news.sqd");
  sqd.resize(sqd.size() - 10);  // end_frame now lies past the end of the file
  writeFile(dir / "news.sqd", sqd);

  RunResult r = run({"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt", "-M" + area, "-A2:240/5"});
  EXPECT_EQ(r.exitCode, 6);
  // 35 is the length of the expected ending, its three line feeds included.
  EXPECT_EQ(r.out.substr(r.out.size() - 35), "\nError; Message base open failed!\n\n");
  // sqd is already cut, so adding 10 gives the old size, where the frames ended. A file of 1000
  // bytes would be cut to 990, and the message would say that byte 1000 lies beyond 990 bytes.
  EXPECT_EQ(r.err, "quillox: " + dir / "news.sqd: the end of the frames (byte " + std::to_string(sqd.size() + 10) +
                       ") lies beyond the end of the .sqd (" + std::to_string(sqd.size()) +
                       " bytes); to fix it, run: quillox-area repair '" + area + "'\n");
  EXPECT_EQ(readFile(dir / "news.sqd"), sqd);
}

// The area is missing as in the tests above, but the output goes straight from the text file to
// the error, with no line for noarea/ORIGIN.
TEST_F(InputRunTest, OriginLineInConfigMeansNoOriginFileIsRead) {
  writeFile(dir / "quillox.cfg", "Origin: Set in the configuration\n");
  writeFile(dir / "news.txt", "Text\n");
  RunResult r = run({"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt", "-A2:240/5", "-M" + dir / "noarea"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.out, banner() + readingConfig(dir / "quillox.cfg", true) + readingLine(dir / "news.txt") +
                       "\nError; Message base open failed!\n\n");
}

// ---------------------------------------------------------------- precedence, read back

struct FromCase {
  const char* name;
  bool headFrom;
  bool optionFrom;
  const char* expected;
};
void PrintTo(const FromCase& c, std::ostream* os) { *os << c.name; }

class FromPrecedence : public InputRunTest, public ::testing::WithParamInterface<FromCase> {};

TEST_P(FromPrecedence, LaterSourceWins) {
  std::string area = makeSquishArea("news");
  writeFile(dir / "quillox.cfg", "From: Config Name\nArea: " + area + "\nAddress: 2:240/5\n");
  // The head overrides the configuration, and the option overrides both.
  writeFile(dir / "news.txt", std::string(GetParam().headFrom ? "From: Head Name\n" : "") + "Text\n");
  std::vector<std::string> args = {"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt"};
  // The underscore stands for a blank, which is why the expected name is "Option Name".
  if (GetParam().optionFrom) args.push_back("-FOption_Name");
  RunResult r = run(args);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<StoredMessage> messages = messagesOf(area);
  // Fatal, because the next line indexes the first message and an empty vector has none.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(messages[0].header.fromName, GetParam().expected);
}

// Two flags give four combinations, and all four are listed.
INSTANTIATE_TEST_SUITE_P(InputRun, FromPrecedence,
                         ::testing::Values(FromCase{"ConfigOnly", false, false, "Config Name"},
                                           FromCase{"HeadOverConfig", true, false, "Head Name"},
                                           FromCase{"OptionOverHead", true, true, "Option Name"},
                                           FromCase{"OptionOverConfig", false, true, "Option Name"}),
                         [](const ::testing::TestParamInfo<FromCase>& info) { return std::string(info.param.name); });

TEST_F(InputRunTest, AttributeLettersAddUpAcrossAllSources) {
  std::string area = makeSquishArea("news");
  writeFile(dir / "quillox.cfg", "Attr: pc\nArea: " + area + "\n");
  writeFile(dir / "news.txt", "Attr: K\nText\n");
  RunResult r = run({"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt", "-A2:240/5", "-PH"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<StoredMessage> messages = messagesOf(area);
  ASSERT_EQ(messages.size(), 1u);
  // local (default), private (file), kill (head), hold (option) which took crash away.
  // The base keeps its own bits above the FidoNet word.
  EXPECT_EQ(readU32(messages[0].header.attributes) & 0xFFFFu, 0x0100u | 0x0001u | 0x0080u | 0x0200u);
}

TEST_F(InputRunTest, WholeRunWithHeadBodyAndOriginFile) {
  std::string area = makeSquishArea("news");
  // On disk the name is NEWS.sqo, yet the run shows news.SQO and still finds it. Only the first
  // line is used, with the blanks around it cut off.
  writeFile(dir / "NEWS.sqo", "  Origin of the news base  \r\nsecond line\r\n");
  writeFile(dir / "quillox.cfg", "; sample\r\nArea: " + area + "\r\nAddress: 2:240/5\r\n");
  // Empty lines before and after the body and the closing 0x1A are dropped, as are blanks at the
  // end of a line. Leading blanks, the empty line inside the body and the line starting with a
  // semicolon are kept.
  writeFile(dir / "news.txt",
            "To: Bob\r\nSubj: Weekly\r\n\r\n\r\n  First line\r\n\r\n"
            "; not a comment\r\nlast   \r\n\r\n\r\n\x1A");
  RunResult r = run({"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string prefix = banner() + readingConfig(dir / "quillox.cfg", true) + readingLine(dir / "news.txt") +
                       readingLine(dir / "news.SQO");
  EXPECT_EQ(r.out.substr(0, prefix.size()), prefix);
  EXPECT_EQ(r.out.substr(r.out.size() - 7), "\nDone!\n");
  EXPECT_EQ(r.err, "");

  std::vector<StoredMessage> messages = messagesOf(area);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(messages[0].header.toName, "Bob");
  EXPECT_STREQ(messages[0].header.subject, "Weekly");
  std::string body = "  First line\r\r; not a comment\rlast\r";
  // Only the start is compared, since the origin line looked for below comes after the body in the
  // same text.
  EXPECT_EQ(messages[0].text.substr(0, body.size()), body);
  EXPECT_NE(messages[0].text.find(" * Origin: Origin of the news base (2:240/5)\r"), std::string::npos);
}

// ---------------------------------------------------------------- where the configuration file is

// A copy of the binary finds quillox.cfg in its own directory, whatever case
// the name has on disk.
TEST_F(InputRunTest, ConfigurationBesideTheBinary) {
  std::string area = makeSquishArea("news");
  makeDirs(dir / "bin");
  std::string copy = dir / "bin/quillox";
  // Copies the bytes but not the mode, so the copy must be made executable before it can be
  // started.
  writeFile(copy, readFile(quilloxBinary()));
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  writeFile(dir / "bin/quillox.cfg", "From: Beside The Binary\nArea: " + area + "\nAddress: 2:240/5\n");
  writeFile(dir / "news.txt", "Text\n");

  // run() would start the original binary, so the copy is started directly. The working directory
  // is the parent of bin, so the configuration cannot have been found there.
  RunResult r = runProgram(copy, {"-Tnews.txt"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string prefix = banner() + readingConfig(dir / "bin/Quillox.Cfg", true) + readingLine("news.txt");
  EXPECT_EQ(r.out.substr(0, prefix.size()), prefix);
  std::vector<StoredMessage> messages = messagesOf(area);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(messages[0].header.fromName, "Beside The Binary");
}

TEST_F(InputRunTest, ConfigurationNamedByOption) {
  std::string area = makeSquishArea("news");
  makeDirs(dir / "etc");
  writeFile(dir / "etc/other.cfg", "From: Named By Option\r\nArea: " + area + "\r\nAddress: 2:240/5\r\n");
  writeFile(dir / "news.txt", "Text\n");
  // Both the directory and the file differ in case from what is on disk. The file is still found,
  // and the output shows the path as it was typed.
  RunResult r = run({"-C" + dir / "ETC/Other.CFG", "-Tnews.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string prefix = banner() + readingConfig(dir / "ETC/Other.CFG", true) + readingLine("news.txt");
  EXPECT_EQ(r.out.substr(0, prefix.size()), prefix);
  std::vector<StoredMessage> messages = messagesOf(area);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(messages[0].header.fromName, "Named By Option");
}

}  // namespace
