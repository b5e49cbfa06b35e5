// quillox-area run as a user would: create, list, show and check on *.MSG
// directories built by hand and on Squish bases written through the library,
// and the documented exit codes for every kind of mistake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/packet_records.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

namespace {

RunResult areaTool(const std::vector<std::string>& args) { return runProgram(quilloxAreaBinary(), args); }

// A stored message laid out by hand: 2:240/5.3 -> 2:345/6.7 in netmail.
std::string storedMessage(const std::string& subject, const std::string& text) {
  // Zero-filled, so the name and subject fields end in NULs and the high bytes of small numbers
  // need no writing. The subject is copied without a length check and must fit its field, which
  // ends where the date begins at 144.
  std::string h(190, '\0');
  std::memcpy(&h[0], "Al Sender", 9);
  std::memcpy(&h[36], "Bo Receiver", 11);
  std::memcpy(&h[72], subject.data(), subject.size());
  std::memcpy(&h[144], "03 Mar 93  14:05:06", 19);
  h[166] = 6;                                   // destNode
  h[168] = 5;                                   // origNode
  h[172] = char(240);                           // origNet
  // Low byte first: 345 is 0x0159, stored as 0x59 and then 0x01.
  h[174] = char(0x59), h[175] = 1;              // destNet 345
  // Two little-endian words, date then time. 0x1A63 holds year 13 after 1980, month 3, day 3;
  // 0x70A3 holds hour 14, minute 5 and 3 two-second units, so 14:05:06. The arrival stamp below
  // has 4 units, hence 14:05:08.
  std::memcpy(&h[176], "\x63\x1A\xA3\x70", 4);  // written 3 Mar 1993 14:05:06
  std::memcpy(&h[180], "\x63\x1A\xA4\x70", 4);  // arrived 14:05:08
  // The bits add up to 0x0181: 0x001 Private, 0x080 KillSent, 0x100 Local.
  h[186] = 0x81, h[187] = 0x01;                 // Private KillSent Local
  return h + text + '\0';
}

// The literal is broken between \x01 and FMPT because F is a hex digit: written together, the
// compiler would read \x01F as one escape. INTL supplies the zones, FMPT and TOPT the points 3 and
// 7, which the stored header built above does not carry.
const std::string netText =
    "\x01INTL 2:345/6 2:240/5\r\x01"
    "FMPT 3\r\x01TOPT 7\r\x01MSGID: 2:240/5.3 0000007b\r"
    "Hello\r\rBye\r";

TEST(AreaTool, UsageErrors) {
  ScratchDir scratch;
  // Mistakes that show in the arguments alone: no command, an unknown command or option, too few
  // or too many operands, message numbers that are not positive or do not fit 32 bits, and area
  // names that are empty or just the "$" prefix. The scratch directory exists, so a missing area
  // cannot be what is refused.
  std::vector<std::vector<std::string>> cases = {
      {},
      {"list"},
      {"frobnicate", scratch.path},
      {"-x", "list", scratch.path},
      {"list", scratch.path, "extra"},
      {"show", scratch.path},
      {"show", scratch.path, "x"},
      {"show", scratch.path, "0"},
      {"show", scratch.path, "-3"},
      {"show", scratch.path, "99999999999"},
      {"check", ""},
      {"list", "$"},
  };
  for (const std::vector<std::string>& args : cases) {
    RunResult r = areaTool(args);
    EXPECT_EQ(r.exitCode, 1) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(r.err.find("Usage: quillox-area"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  RunResult help = areaTool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Exit codes: 0 ok, 1 usage error, 2 area cannot be opened or created,"), std::string::npos);
}

TEST(AreaTool, AreaThatCannotBeOpened) {
  ScratchDir scratch;
  // A plain file stands where an area directory is expected, and in the last case where a parent
  // directory would have to be.
  writeFile(scratch / "file", "x");
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"list", scratch / "missing"},
           {"check", scratch / "file"},
           {"show", scratch / "missing", "2"},
           {"list", "$" + scratch / "nobase"},
           {"create", scratch / "file/under/a/file"},  // missing parents are made, but not under a file
       }) {
    RunResult r = areaTool(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("quillox-area: cannot "), std::string::npos) << r.err;
  }
}

TEST(AreaTool, CreateMakesParentsOrSaysWhyNot) {
  ScratchDir scratch;
  // None of the parents exist beforehand. The Squish name carries its "$" prefix into the message,
  // while the files are made at the path after it.
  for (const std::string& area : {scratch / "a/b/echo", "$" + scratch / "c/d/news"}) {
    RunResult r = areaTool({"create", area});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Created area: " + area + "\n");
  }
  EXPECT_TRUE(isDirectory(scratch / "a/b/echo"));
  EXPECT_TRUE(fileExists(scratch / "c/d/news.sqd") && fileExists(scratch / "c/d/news.sqi"));

  writeFile(scratch / "file", "x");
  RunResult r = areaTool({"create", "$" + scratch / "file/sub/news"});
  EXPECT_EQ(r.exitCode, 2);
  // The message gives the area as typed, then the directory that could not be made: "file" is a
  // plain file, so "file/sub" fails before the base itself is tried.
  EXPECT_EQ(r.err, "quillox-area: cannot create area $" + scratch / "file/sub/news" + ": " + scratch / "file/sub" +
                       ": Not a directory\n");
}

TEST(AreaTool, CreateMsgDirectoryAndSquishBase) {
  ScratchDir scratch;
  RunResult r = areaTool({"create", scratch / "echo"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Created area: " + scratch / "echo" + "\n");
  EXPECT_TRUE(isDirectory(scratch / "echo"));
  // Creating an area again is no error: the exit code stays 0 and the wording alone tells the two
  // outcomes apart.
  r = areaTool({"create", scratch / "echo"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Area exists: " + scratch / "echo" + "\n");

  r = areaTool({"create", "$" + scratch / "news"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fileExists(scratch / "news.sqd") && fileExists(scratch / "news.sqi"));
  // An empty area behaves alike in both formats: list prints nothing and succeeds, check finds
  // nothing wrong, and asking for message 1 ends with 4, the code for a missing message in an area
  // that opens.
  for (const std::string& area : {scratch / "echo", "$" + scratch / "news"}) {
    r = areaTool({"list", area});
    EXPECT_EQ(r.exitCode, 0) << area;
    EXPECT_EQ(r.out, "") << area;
    r = areaTool({"check", area});
    EXPECT_EQ(r.exitCode, 0) << area << r.out;
    EXPECT_EQ(r.out, "No problems found\n");
    r = areaTool({"show", area, "1"});
    EXPECT_EQ(r.exitCode, 4) << area;
    EXPECT_NE(r.err.find("no message 1"), std::string::npos);
  }
}

TEST(AreaTool, ListAndShowMsgDirectory) {
  ScratchDir scratch;
  writeFile(scratch / "2.msg", storedMessage("Netmail subject", netText));
  // The upper-case extension still makes this a message. Its number tests the order too: sorted as
  // text, "10.MSG" would come before "2.msg", but the listing must put 2 first.
  writeFile(scratch / "10.MSG", storedMessage("Tenth", "Plain text\r"));
  writeFile(scratch / "notes.txt", "not a message");

  RunResult r = areaTool({"list", scratch.path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "2\tAl Sender\tBo Receiver\tNetmail subject\t03 Mar 93  14:05:06\n"
            "10\tAl Sender\tBo Receiver\tTenth\t03 Mar 93  14:05:06\n");

  // With -n the message is read as netmail, so 240/5 from the header becomes 2:240/5.3 with the
  // help of the control lines. Those lines are shown apart from the text with ^A for the 0x01
  // byte, and a carriage return ends a line, so the doubled one after Hello prints as an empty
  // line.
  r = areaTool({"-n", "show", scratch.path, "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Number: 2\n"
            "From: Al Sender, 2:240/5.3\n"
            "To: Bo Receiver, 2:345/6.7\n"
            "Subject: Netmail subject\n"
            "Written: 03 Mar 93  14:05:06\n"
            "Arrived: 03 Mar 93  14:05:08\n"
            "Attributes: 0x00000181 Private KillSent Local\n"
            "Control:\n"
            "^AINTL 2:345/6 2:240/5\n"
            "^AFMPT 3\n"
            "^ATOPT 7\n"
            "^AMSGID: 2:240/5.3 0000007b\n"
            "Text:\n"
            "Hello\n"
            "\n"
            "Bye\n");

  // Read as echomail, zones and points are not taken from INTL/FMPT/TOPT.
  r = areaTool({"show", scratch.path, "2"});
  EXPECT_NE(r.out.find("From: Al Sender, 0:240/5\nTo: Bo Receiver, 0:345/6\n"), std::string::npos) << r.out;

  r = areaTool({"show", scratch.path, "3"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err, "quillox-area: no message 3: " + scratch.path + "/3.msg: No such file or directory\n");
}

TEST(AreaTool, CheckReportsProblemsAndLeftovers) {
  ScratchDir scratch;
  writeFile(scratch / "2.msg", storedMessage("Fine", "ok\r"));
  // A leftover temporary file is reported as a note and does not count as a problem, so the exit
  // code is 0 here and the total below stays at 2 although three lines precede it.
  writeFile(scratch / "quillox-42.tmp", "half a mess");
  RunResult r = areaTool({"check", scratch.path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "note: quillox-42.tmp is left over from an interrupted append; it is no message and may be "
            "removed\nNo problems found\n");

  writeFile(scratch / "3.msg", std::string(50, 'x'));
  // Removes the NUL that storedMessage puts last, leaving a full header and a text that runs to
  // the end of the file.
  std::string noNul = storedMessage("Cut", "no end\r");
  noNul.pop_back();
  writeFile(scratch / "4.msg", noNul);
  r = areaTool({"check", scratch.path});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out,
            "3.msg: 50 bytes, shorter than the 190-byte header\n"
            "4.msg: text has no terminating NUL\n"
            "note: quillox-42.tmp is left over from an interrupted append; it is no message and may be "
            "removed\n"
            "2 problem(s) found\n");
}

// Squish bases are read through the same library calls.
TEST(AreaTool, ListAndShowSquishBase) {
  ScratchDir scratch;
  std::string base = scratch / "news";
  Area* area = openAreaOrNull(base.c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_TRUE(area);
  ASSERT_TRUE(lockArea(area).ok());
  MessageHeader h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.fromName, "Sysop");
  std::strcpy(h.toName, "All");
  std::strcpy(h.subject, "Squish news");
  // Zone, net and node as consecutive 16-bit values. What follows them is still zero from the
  // memset, so the address is shown without a point.
  writeU16(h.origin, 2);
  writeU16(h.origin + 2, 240);
  writeU16(h.origin + 4, 5);
  writeU32(h.attributes, 0x100);
  // The same stamp as in storedMessage, date word first, so list must print the same date for a
  // Squish message as for a *.MSG file.
  writeU16(h.dateWritten, 0x1A63);
  writeU16(h.dateWritten + 2, 0x70A3);
  std::string control = "\x01MSGID: 2:240/5 00000001", text = "News body\r";
  Message* m = createMessage(area, 0, 0);
  // Counts the terminating NUL: the ten characters of the text give 11, and c_str() supplies that
  // last byte.
  uint32_t n = uint32_t(text.size() + 1);
  // The message is written in two calls. The first gives the header, the control block and the
  // total text length but no text; the second gives the text with no header and no control block.
  ASSERT_TRUE(writeMessage(m, 0, &h, nullptr, 0, n, uint32_t(control.size() + 1), control.c_str()).ok());
  ASSERT_TRUE(writeMessage(m, 1, nullptr, text.c_str(), n, n, 0, nullptr).ok());
  ASSERT_TRUE(closeMessage(m).ok());
  ASSERT_TRUE(closeArea(area).ok());

  RunResult r = areaTool({"list", "$" + base});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1\tSysop\tAll\tSquish news\t03 Mar 93  14:05:06\n");
  // Tools print differently to a terminal and to a pipe, and runProgram captures into files, so
  // the column layout can be checked just where script is installed.
  if (fileExists("/usr/bin/script")) {
    // On a terminal (script gives it one): aligned columns under a header, 80 wide at most.
    r = runProgram("/usr/bin/script", {"-qec", "'" + quilloxAreaBinary() + "' list '$" + base + "'", "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The terminal turns a newline into "\r\n", which is why these lines end differently from the
    // piped listing. The date also takes another form here, year first and without seconds.
    EXPECT_EQ(r.out,
              "Number From             To               Subject                Date\r\n"
              "     1 Sysop            All              Squish news            1993-03-03 14:05\r\n");
  }
  r = areaTool({"show", "$" + base, "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("From: Sysop, 2:240/5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Control:\n^AMSGID: 2:240/5 00000001\nText:\nNews body\n"), std::string::npos) << r.out;
  r = areaTool({"check", "$" + base});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

// show-packet: the header, then each message as show prints it, with its tag.
TEST(AreaTool, ShowPacket) {
  ScratchDir scratch;
  struct tm when {};
  // struct tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
  when.tm_year = 126, when.tm_mon = 11, when.tm_mday = 16, when.tm_hour = 20, when.tm_min = 5, when.tm_sec = 35;
  MessageHeader h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.fromName, "Al Sender");
  std::strcpy(h.toName, "All");
  std::strcpy(h.subject, "News");
  writeAddress(h.origin, {2, 240, 5, 3});
  writeDateStamp(h.dateWritten, DateStamp{0x1A63, 0x70A3});
  // A packet is its header, its messages and two zero bytes that mark the end. The cut packet
  // below is this one without those two bytes.
  std::string packet = packetHeaderBytes({2, 240, 5, 3}, {2, 240, 5, 0}, when, "PW") +
                       packedMessageBytes(h, "\x01MSGID: 2:240/5.3 1", "Hello\r", "LOCAL.NEWS", {2, 240, 5, 0}) +
                       std::string(2, '\0');
  writeFile(scratch / "a.pkt", packet);

  RunResult r = areaTool({"show-packet", scratch / "a.pkt"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The point 3 shows in the packet's own From line but not in the message's, which is printed as
  // echomail. No arrival date was set, and the zero stamp prints as day 00 of Jan 80.
  EXPECT_EQ(r.out, "Packet: " + scratch / "a.pkt" +
                       "\n"
                       "Type: 2+ (capability word 0x0001)\n"
                       "From: 2:240/5.3\n"
                       "To: 2:240/5\n"
                       "Created: 2026-12-16 20:05:35\n"
                       "Product: 0x0FFE, revision 1.0\n"
                       "Password: PW\n"
                       "Messages: 1\n"
                       "\n"
                       "Area: LOCAL.NEWS\n"
                       "Number: 1\n"
                       "From: Al Sender, 2:240/5\n"
                       "To: All, 2:240/5\n"
                       "Subject: News\n"
                       "Written: 03 Mar 93  14:05:06\n"
                       "Arrived: 00 Jan 80  00:00:00\n"
                       "Attributes: 0x00000000\n"
                       "Control:\n"
                       "^AMSGID: 2:240/5.3 1\n"
                       "Text:\n"
                       "Hello\n");

  // Damage: what could be read, then the reason, exit 3. No file: exit 2.
  writeFile(scratch / "cut.pkt", packet.substr(0, packet.size() - 2));
  // The message itself is still whole, so it is printed before the missing end mark is reported as
  // damage.
  r = areaTool({"show-packet", scratch / "cut.pkt"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.out.find("Area: LOCAL.NEWS\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Damaged: " + scratch / "cut.pkt" + ": ends at byte"), std::string::npos) << r.out;
  r = areaTool({"show-packet", scratch / "none.pkt"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("none.pkt: No such file or directory"), std::string::npos) << r.err;
}

// A symbolic link named like a message leads out of the area: list and show
// never follow it, check names it.
TEST(AreaTool, SymbolicLinkNamedLikeAMessageIsNotFollowed) {
  ScratchDir scratch;
  writeFile(scratch / "2.msg", storedMessage("Fine", "ok\r"));
  // A well-formed message, so a tool that followed the link would list its subject and show its
  // text. The searches below for "Secret" and "not in the area" rely on that.
  writeFile(scratch / "outside", storedMessage("Secret", "not in the area\r"));
  ASSERT_EQ(symlink((scratch / "outside").c_str(), (scratch / "9.msg").c_str()), 0);
  RunResult r = areaTool({"list", scratch.path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("Secret"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Fine"), std::string::npos) << r.out;
  r = areaTool({"show", scratch.path, "9"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out.find("not in the area"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(scratch.path + "/9.msg: a symbolic link, not followed"), std::string::npos) << r.err;
  r = areaTool({"check", scratch.path});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out,
            "9.msg: cannot be read: " + scratch.path + "/9.msg: a symbolic link, not followed\n1 problem(s) found\n");
}

}  // namespace

// A JAM base through the tool: create (all four files), a post by quillox,
// list, show, check; then a damaged index and the leftovers of a post that
// never committed.
TEST(AreaTool, JamBaseCreateListShowCheck) {
  ScratchDir scratch;
  std::string base = scratch / "local";
  // The name is given with an upper-case extension, yet the files get the plain base name with
  // lower-case extensions. Creating the area again without the extension must find the same base.
  RunResult r = areaTool({"create", "!" + base + ".JHR"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Created area: !" + base + ".JHR\n");
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) EXPECT_TRUE(fileExists(base + extension)) << extension;
  EXPECT_EQ(areaTool({"create", "!" + base}).out, "Area exists: !" + base + "\n");

  writeFile(scratch / "text.txt", "To: Sysop\nSubj: Jam news\n\nNews body\n");
  // The text file names no sender or address, so list shows the program's own name as the sender,
  // and the -N address appears after Sysop.
  r = runProgram(quilloxBinary(), {"-T" + scratch / "text.txt", "-A2:240/5", "-M!" + base, "-N2:240/1"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  r = areaTool({"list", "!" + base});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A search backwards from position 0 can match just at the start, so this tests the beginning of
  // the line and leaves out the date, which depends on when the test runs.
  EXPECT_EQ(r.out.rfind("1\tQuillox 1.0/32\tSysop\tJam news\t", 0), 0u) << r.out;
  r = areaTool({"show", "!" + base, "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("To: Sysop, 2:240/1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Control:\n^AMSGID: 2:240/5 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Text:\nNews body\n"), std::string::npos) << r.out;
  EXPECT_EQ(areaTool({"show", "!" + base, "2"}).exitCode, 4);
  r = areaTool({"check", "!" + base});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "No problems found\n");

  // Text past the end that no index record reaches (a post that died
  // before its index was written): a note, no damage.
  std::string jdx = readFile(base + ".jdx");
  // Adds four bytes, the count the note must give. They are not removed again, so the later checks
  // of this base run with them in place and search for single lines instead of comparing the whole
  // output.
  writeFile(base + ".jdt", readFile(base + ".jdt") + "torn");
  r = areaTool({"check", "!" + base});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("note: 4 bytes after the last message that no index record reaches"), std::string::npos)
      << r.out;

  // A second index record is a second message, whatever ActiveMsgs says:
  // here it points at message 1's header.
  writeFile(base + ".jdx", jdx + jdx);
  r = areaTool({"check", "!" + base});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.out.find("message 2: its index record points at the header of message 1, another message"),
            std::string::npos)
      << r.out;

  // A receiver CRC that does not fit, as some tossers write it: a note.
  jdx[0] = char(jdx[0] ^ 1);
  // Puts back a single record, which ends the duplicate. The changed bit lies in the CRC at the
  // start of the record and the header offset after it is intact, so the message can still be
  // found and the exit code is 0.
  writeFile(base + ".jdx", jdx);
  r = areaTool({"check", "!" + base});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("note: message 1: its index record's to-name CRC"), std::string::npos) << r.out;
}

// A FIFO named like a message would block whoever opens it: list and show
// pass it by at once, and check reports it.
TEST(AreaTool, FifoNamedLikeAMessageNeverHangs) {
  ScratchDir scratch;
  writeFile(scratch / "2.msg", storedMessage("Fine", "ok\r"));
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a tool that
  // simply opened it would hang this test.
  ASSERT_EQ(mkfifo((scratch / "3.msg").c_str(), 0600), 0);
  RunResult r = areaTool({"list", scratch.path});
  EXPECT_EQ(r.exitCode, 0);
  // In the line for message 2 the date's 93 is followed by spaces, so "3\t" could come just from a
  // listed message 3.
  EXPECT_EQ(r.out.find("3\t"), std::string::npos) << r.out;
  r = areaTool({"show", scratch.path, "3"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.err.find(scratch.path + "/3.msg: cannot be read: a FIFO, not a regular file"), std::string::npos)
      << r.err;
  r = areaTool({"check", scratch.path});
  EXPECT_EQ(r.exitCode, 3);
  // The phrase "cannot be read" appears twice: check puts it before the reason, and the reason,
  // the same text that show prints, contains it as well.
  EXPECT_EQ(r.out, "3.msg: cannot be read: " + scratch.path +
                       "/3.msg: cannot be read: a FIFO, not a regular file\n1 problem(s) found\n");
}
