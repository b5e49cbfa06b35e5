// quillox-area run as a user would: create, list, show and check on *.MSG
// directories built by hand and on Squish bases written through the library,
// and the documented exit codes for every kind of mistake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "tests/support/area_reading.h"

namespace {

RunResult areaTool(const std::vector<std::string>& args) { return runProgram(quilloxAreaBinary(), args); }

// A stored message laid out by hand: 2:240/5.3 -> 2:345/6.7 in netmail.
std::string storedMessage(const std::string& subject, const std::string& text) {
  std::string h(190, '\0');
  std::memcpy(&h[0], "Al Sender", 9);
  std::memcpy(&h[36], "Bo Receiver", 11);
  std::memcpy(&h[72], subject.data(), subject.size());
  std::memcpy(&h[144], "03 Mar 93  14:05:06", 19);
  h[166] = 6;                              // destNode
  h[168] = 5;                              // origNode
  h[172] = char(240);                      // origNet
  h[174] = char(0x59), h[175] = 1;         // destNet 345
  std::memcpy(&h[176], "\x63\x1A\xA3\x70", 4);  // written 3 Mar 1993 14:05:06
  std::memcpy(&h[180], "\x63\x1A\xA4\x70", 4);  // arrived 14:05:08
  h[186] = 0x81, h[187] = 0x01;            // Private KillSent Local
  return h + text + '\0';
}

const std::string netText = "\x01INTL 2:345/6 2:240/5\r\x01" "FMPT 3\r\x01TOPT 7\r\x01MSGID: 2:240/5.3 0000007b\r"
                            "Hello\r\rBye\r";

TEST(AreaTool, UsageErrors) {
  ScratchDir scratch;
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
  EXPECT_NE(help.out.find("Exit codes: 0 ok, 1 usage error, 2 area cannot be opened or created,"),
            std::string::npos);
}

TEST(AreaTool, AreaThatCannotBeOpened) {
  ScratchDir scratch;
  writeFile(scratch / "file", "x");
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"list", scratch / "missing"},
           {"check", scratch / "file"},
           {"show", scratch / "missing", "2"},
           {"list", "$" + scratch / "nobase"},
           {"create", scratch / "no/such/parent"},
       }) {
    RunResult r = areaTool(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("quillox-area: cannot "), std::string::npos) << r.err;
  }
}

TEST(AreaTool, CreateMsgDirectoryAndSquishBase) {
  ScratchDir scratch;
  RunResult r = areaTool({"create", scratch / "echo"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Created area: " + scratch / "echo" + "\n");
  EXPECT_TRUE(isDirectory(scratch / "echo"));
  r = areaTool({"create", scratch / "echo"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Area exists: " + scratch / "echo" + "\n");

  r = areaTool({"create", "$" + scratch / "news"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fileExists(scratch / "news.sqd") && fileExists(scratch / "news.sqi"));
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
  writeFile(scratch / "10.MSG", storedMessage("Tenth", "Plain text\r"));
  writeFile(scratch / "notes.txt", "not a message");

  RunResult r = areaTool({"list", scratch.path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "2\tAl Sender\tBo Receiver\tNetmail subject\t03 Mar 93  14:05:06\n"
            "10\tAl Sender\tBo Receiver\tTenth\t03 Mar 93  14:05:06\n");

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
  writeFile(scratch / "quillox-42.tmp", "half a mess");
  RunResult r = areaTool({"check", scratch.path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "note: quillox-42.tmp is left over from an interrupted append; it is no message and may be "
            "removed\nNo problems found\n");

  writeFile(scratch / "3.msg", std::string(50, 'x'));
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
  writeU16(h.origin, 2);
  writeU16(h.origin + 2, 240);
  writeU16(h.origin + 4, 5);
  writeU32(h.attributes, 0x100);
  writeU16(h.dateWritten, 0x1A63);
  writeU16(h.dateWritten + 2, 0x70A3);
  std::string control = "\x01MSGID: 2:240/5 00000001", text = "News body\r";
  Message* m = createMessage(area, 0, 0);
  uint32_t n = uint32_t(text.size() + 1);
  ASSERT_TRUE(writeMessage(m, 0, &h, nullptr, 0, n, uint32_t(control.size() + 1), control.c_str()));
  ASSERT_TRUE(writeMessage(m, 1, nullptr, text.c_str(), n, n, 0, nullptr));
  ASSERT_TRUE(closeMessage(m));
  ASSERT_TRUE(closeArea(area));

  RunResult r = areaTool({"list", "$" + base});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1\tSysop\tAll\tSquish news\t03 Mar 93  14:05:06\n");
  r = areaTool({"show", "$" + base, "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("From: Sysop, 2:240/5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Control:\n^AMSGID: 2:240/5 00000001\nText:\nNews body\n"), std::string::npos) << r.out;
  r = areaTool({"check", "$" + base});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

}  // namespace

// A FIFO named like a message would block whoever opens it: list and show
// pass it by at once, and check reports it.
TEST(AreaTool, FifoNamedLikeAMessageNeverHangs) {
  ScratchDir scratch;
  writeFile(scratch / "2.msg", storedMessage("Fine", "ok\r"));
  ASSERT_EQ(mkfifo((scratch / "3.msg").c_str(), 0600), 0);
  RunResult r = areaTool({"list", scratch.path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("3\t"), std::string::npos) << r.out;
  r = areaTool({"show", scratch.path, "3"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.err.find(scratch.path + "/3.msg: cannot be read: a FIFO, not a regular file"), std::string::npos) << r.err;
  r = areaTool({"check", scratch.path});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "3.msg: cannot be read: " + scratch.path + "/3.msg: cannot be read: a FIFO, not a regular file\n1 problem(s) found\n");
}
