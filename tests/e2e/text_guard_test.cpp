// A text from someone else stays text: body lines that would read as
// control or trailer lines are changed in every format, a head can come
// from a file of the sysop's (-H), and the charset and cut rules hold for
// what is stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/e2e/post_support.h"
#include "tests/support/crashmail_peer.h"
#include "tests/support/peers.h"

namespace {

const std::string kHostileBody =
    "\x01INTL 1:1/1 2:240/5\n"
    "\x01TOPT 7\n"
    "SEEN-BY: 240/1\n"
    "Quarterly figures\n";

struct FormatCase {
  const char* name;
  std::string prefix;  // before the area path in -M
  int typeCode;
  bool netmail;
};

TEST(TextGuardTest, BodyLinesNeverBecomeControlOrTrailerLines) {
  const FormatCase cases[] = {
      {"squish echomail", "$", kAreaTypeSquish, false},
      {"msg netmail", "", kAreaTypeMsgDir, true},
      {"jam echomail", "!", kAreaTypeJam, false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string area = dir / "area";
    if (c.typeCode == kAreaTypeMsgDir) makeDirs(area);
    if (c.typeCode != kAreaTypeMsgDir) {
      Area* made = openAreaOrNull(area.c_str(), kAreaCreate, c.typeCode);
      ASSERT_NE(made, nullptr);
      ASSERT_TRUE(closeArea(made).ok());
    }
    writeFile(dir / "q.cfg", "");
    std::vector<std::string> args = {"-Cq.cfg", "-Treport.txt", "-B", "-A2:240/5", "-M" + c.prefix + area};
    if (c.netmail) args.push_back("-N2:240/1");
    writeFile(dir / "report.txt", "AREA:OTHER.ECHO\n" + kHostileBody);
    RunResult r = runProgram(quilloxBinary(), args, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string warning = c.netmail ? "line 2: \"^AINTL 1:1/1 2:240/5\" would read as a control or trailer line; 3 "
                                    : "line 1: \"AREA:OTHER.ECHO\" would read as a control or trailer line; 4 ";
    EXPECT_NE(r.err.find("quillox: report.txt: " + warning + "body line(s) like it"), std::string::npos) << r.err;
    std::vector<StoredMessage> messages = post::readArea(area, c.typeCode);
    ASSERT_EQ(messages.size(), 1u);
    const StoredMessage& m = messages[0];
    // The AREA line is only guarded in echomail, where a packet starts with one.
    std::string first = c.netmail ? "AREA:OTHER.ECHO\r" : " AREA:OTHER.ECHO\r";
    EXPECT_EQ(
        m.text.substr(0, first.size() + 50),
        (first + "@INTL 1:1/1 2:240/5\r@TOPT 7\rSEEN+BY: 240/1\rQuarterly figures\r").substr(0, first.size() + 50));
    EXPECT_EQ(m.text.find('\x01'), std::string::npos);
    for (const std::string& line : post::controlLines(m)) {
      EXPECT_EQ(line.find("1:1/1"), std::string::npos) << line;
      EXPECT_NE(line.rfind("TOPT", 0), 0u) << line;
    }
    // Our own trailer still carries its one SEEN-BY line.
    if (!c.netmail) {
      EXPECT_NE(m.text.find("\rSEEN-BY: 240/5\r"), std::string::npos) << m.text;
    }
  }
}

// In a packet the echomail text starts with its AREA line: a body line
// "AREA:..." must not be read as the tag, nor a body ^A line as ours.
TEST(TextGuardTest, PacketKeepsItsOwnAreaLine) {
  ScratchDir dir;
  makeDirs(dir / "inbound");
  writeFile(dir / "q.cfg", "Tag: OUR.ECHO\n");
  writeFile(dir / "report.txt", "AREA:OTHER.ECHO\n" + kHostileBody);
  RunResult r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Treport.txt", "-B", "-A2:240/5", "-M@inbound"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> names;
  ASSERT_TRUE(listDirectory(dir / "inbound", &names).ok());
  ASSERT_EQ(names.size(), 1u);
  PacketSummary summary;
  std::vector<PackedMessage> messages;
  ASSERT_TRUE(readPacketFile(dir / "inbound" + "/" + names[0], &summary, &messages).ok());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].echoTag, "OUR.ECHO");
  EXPECT_EQ(messages[0].stored.text.rfind(" AREA:OTHER.ECHO\r@INTL 1:1/1 2:240/5\r@TOPT 7\rSEEN+BY: 240/1\r", 0), 0u)
      << messages[0].stored.text;
  EXPECT_EQ(messages[0].stored.text.find('\x01'), std::string::npos);
}

// The tosser reads our header, not the body: the netmail for 2:240/1 stays
// addressed there, and with CHECKSEENBY the echomail still goes to the
// uplink that a body line named.
TEST(TextGuardTest, CrashmailRoutesByTheHeaderAndSendsEchomailToTheUplink) {
  REQUIRE_PEER(crashmailAvailable(), "crashmail");
  ScratchDir dir;
  makeDirs(dir / "net");
  makeDirs(dir / "echo");
  writeFile(dir / "q.cfg", "");
  writeFile(dir / "report.txt", kHostileBody);
  RunResult r = runProgram(quilloxBinary(),
                           {"-Cq.cfg", "-Treport.txt", "-B", "-A2:240/5", "-N2:240/1", "-M" + (dir / "net")}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  CrashmailRun netmail = runCrashmailExport(dir / "net", true, "2:240/5", {"2:240/1"});
  ASSERT_TRUE(netmail.ran) << netmail.error << "\n" << netmail.output;
  ASSERT_EQ(netmail.messages.size(), 1u) << netmail.output;
  EXPECT_EQ(addressText(netmail.messages[0].dest), "2:240/1");
  EXPECT_NE(netmail.messages[0].body.find("@INTL 1:1/1 2:240/5\r"), std::string::npos);

  r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Treport.txt", "-B", "-A2:240/5", "-M" + (dir / "echo")}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  CrashmailOptions options;
  options.uplink = "2:240/1";
  options.checkSeenBy = true;
  CrashmailRun echo = runCrashmailExport(dir / "echo", false, "2:240/5", options);
  ASSERT_TRUE(echo.ran) << echo.error << "\n" << echo.output;
  ASSERT_EQ(echo.messages.size(), 1u) << echo.output;
  EXPECT_EQ(echo.messages[0].destNet, 240);
  EXPECT_EQ(echo.messages[0].destNode, 1);
  EXPECT_NE(echo.messages[0].body.find("SEEN+BY: 240/1\r"), std::string::npos) << echo.messages[0].body;
}

// A generated report without a head of its own gets the sysop's: subject,
// addressee and charset from -H, every line of standard input as body.
TEST(TextGuardTest, HeadFileGivesStandardInputItsSubjectAddresseeAndCharset) {
  ScratchDir dir;
  makeDirs(dir / "net");
  writeFile(dir / "q.cfg", "");
  writeFile(dir / "weekly.head",
            "Subj: Weekly report\nTo: Sysop\nCharset: LATIN-1\nTextCharset: UTF-8\nAdress: 2:240/9\nNot a head\n");
  RunSetup setup{{}, "To: Not the addressee\nCaf\xC3\xA9 open\n"};
  RunResult r =
      runProgram(quilloxBinary(), {"-Cq.cfg", "-T-", "-Hweekly.head", "-A2:240/5", "-N2:240/1", "-M" + (dir / "net")},
                 dir.path, setup);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("weekly.head:5: unknown keyword \"Adress:\"; the head ends here"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("weekly.head:5: 2 line(s) from here on are no head lines"), std::string::npos) << r.err;
  std::vector<StoredMessage> messages = post::readArea(dir / "net", kAreaTypeMsgDir);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(messages[0].header.subject, "Weekly report");
  EXPECT_STREQ(messages[0].header.toName, "Sysop");
  EXPECT_EQ(post::controlValue(messages[0], "CHRS"), "LATIN-1 2");
  EXPECT_EQ(messages[0].text, "To: Not the addressee\rCaf\xE9 open\r");

  r = runProgram(quilloxBinary(), {"-Cq.cfg", "-T-", "-Hmissing.head", "-A2:240/5", "-M" + (dir / "net")}, dir.path,
                 setup);
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("missing.head"), std::string::npos) << r.err;
}

struct CharsetCase {
  const char* setting;
  int exitCode;
  std::string chrs;  // the CHRS value stored; empty: nothing stored
  std::string err;   // part of standard error
};

TEST(TextGuardTest, CharsetSettingsAreNames) {
  const CharsetCase cases[] = {
      {"-RCP437//TRANSLIT", 4, "", "unknown charset \"CP437//TRANSLIT\" (Charset:/-R): a charset is a name"},
      {"-RCP437//IGNORE", 4, "", "unknown charset \"CP437//IGNORE\""},
      {"-RLATIN_1", 0, "LATIN-1 2", ""},
      {"-RLATIN-1_2", 0, "LATIN-1 2", ""},
      {"-RUTF_8", 0, "UTF-8 4", ""},
      {"-RKOI8-R", 0, "KOI8-R 2", ""},  // the C library knows it: no warning
      {"-RFIDO_OWN", 0, "FIDO OWN 2", "charset \"FIDO OWN\" (Charset:/-R) is neither an FTS-5003 name nor one"},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(c.setting);
    ScratchDir dir;
    makeDirs(dir / "net");
    writeFile(dir / "q.cfg", "");
    writeFile(dir / "t.txt", "Hello\n");
    RunResult r = runProgram(
        quilloxBinary(), {"-Cq.cfg", "-Tt.txt", "-A2:240/5", "-N2:240/1", "-M" + (dir / "net"), c.setting}, dir.path);
    ASSERT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    if (c.err.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    ReadBack area = readBack(dir / "net", kAreaTypeMsgDir);
    if (c.chrs.empty()) {
      EXPECT_NE(r.out.find("Error; Unknown charset!"), std::string::npos) << r.out;
      EXPECT_EQ(area.messages.size(), 0u);
    } else {
      ASSERT_EQ(area.messages.size(), 1u);
      EXPECT_EQ(post::controlValue(area.messages[0], "CHRS"), c.chrs);
    }
  }
}

// Names, subjects and lines are cut as they are stored, between
// characters, and the cut is told.
TEST(TextGuardTest, CutsComeAfterConversionOnCharacterBoundaries) {
  std::string name35 = "Ren\xC3\xA9 " + std::string(30, 'x');  // 35 characters, 36 bytes in UTF-8
  std::string e300;
  for (int i = 0; i < 300; i++) e300 += "\xC3\xA9";
  std::string subject72 = std::string(70, 's') + "\xC3\xA9\xC3\xA9";  // 72 characters

  struct {
    const char* charset;
    std::string from;  // stored From: name
    bool fromCut;
    std::vector<size_t> lines;  // stored lengths of the body lines, in bytes
    std::string subjectStored;
  } cases[] = {
      // The name fits in CP437, where the é is one byte; the 300 é make 300 bytes.
      {"-RCP437", "Ren\x82 " + std::string(30, 'x'), false, {255, 45, 3}, std::string(70, 's') + "\x82"},
      {"-RUTF-8", "Ren\xC3\xA9 " + std::string(29, 'x'), true, {254, 254, 92, 3}, std::string(70, 's')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    ScratchDir dir;
    makeDirs(dir / "net");
    writeFile(dir / "q.cfg", "TextCharset: UTF-8\n");
    writeFile(dir / "t.txt", "From: " + name35 + "\nSubj: " + subject72 + "\n\n" + e300 + "\nEnd\n");
    RunResult r = runProgram(
        quilloxBinary(), {"-Cq.cfg", "-Tt.txt", "-A2:240/5", "-N2:240/1", "-M" + (dir / "net"), c.charset}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<StoredMessage> messages = post::readArea(dir / "net", kAreaTypeMsgDir);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::string(messages[0].header.fromName), c.from);
    EXPECT_EQ(std::string(messages[0].header.subject), c.subjectStored);
    EXPECT_NE(r.err.find("the subject \"" + subject72 + "\" is cut to 71 bytes"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the From: name") != std::string::npos, c.fromCut) << r.err;
    EXPECT_NE(r.err.find("t.txt: line 4 is longer than 255 bytes"), std::string::npos) << r.err;
    std::vector<size_t> lengths;
    std::string text = messages[0].text;
    for (size_t at = 0, end; (end = text.find('\r', at)) != std::string::npos; at = end + 1)
      lengths.push_back(end - at);
    EXPECT_EQ(lengths, c.lines);
  }
}

}  // namespace
