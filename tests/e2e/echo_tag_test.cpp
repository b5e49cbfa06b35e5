// Posting by echo tag as a sysop does: one configuration with the area
// table, one text into several areas of different formats, the directory
// check on -M, and crashmail tossing and scanning what the table made.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/e2e/post_support.h"
#include "tests/support/crashmail_peer.h"
#include "tests/support/peers.h"

namespace {

// Creates an empty JAM base and closes it at once, so the binary can open it from its own process.
// The ASSERT leaves only this helper, not the calling test, which runs on with the failure
// recorded; it also needs the helper to return void.
void makeJamArea(const std::string& basePath) {
  Area* area = openAreaOrNull(basePath.c_str(), kAreaCreate, kAreaTypeJam | kAreaTypeEchomail);
  ASSERT_NE(area, nullptr) << basePath;
  EXPECT_TRUE(closeArea(area).ok());
}

// Sorted because a directory listing comes in no fixed order, and one test compares two listings
// of the same directory for equality. A failed listing is only an EXPECT, as ASSERT cannot be used
// in a function that returns a value; the caller then gets whatever was collected.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(listDirectory(dir, &names).ok()) << dir;
  std::sort(names.begin(), names.end());
  return names;
}

// Every message of every packet in dir.
std::vector<PackedMessage> packedIn(const std::string& dir) {
  std::vector<PackedMessage> all;
  // Packets are read in name order, so the result is in the same order on every run. No file is
  // passed over: one that does not read as a packet fails the test.
  for (const std::string& name : namesIn(dir)) {
    PacketSummary summary;
    std::vector<PackedMessage> messages;
    EXPECT_TRUE(readPacketFile(dir + "/" + name, &summary, &messages).ok()) << name;
    all.insert(all.end(), messages.begin(), messages.end());
  }
  return all;
}

// Type codes for reading the areas back with post::readArea. The JAM code carries the echomail
// bit, as in makeJamArea; the Squish code is the bare type.
const int kSquish = kAreaTypeSquish;
const int kJam = kAreaTypeJam | kAreaTypeEchomail;

// A small node, built anew for each test: a Squish area, a good and a damaged JAM area, a packet
// directory, and a q.cfg whose table gives each a tag. Tests may rewrite these files freely, since
// googletest makes a new fixture object, and with it a new scratch directory, per test.
struct CrossPost : ::testing::Test {
  ScratchDir dir;
  void SetUp() override {
    for (const char* folder : {"sq", "jam", "in"}) makeDirs(dir / folder);
    post::makeSquishArea(dir / "sq/news");
    makeJamArea(dir / "jam/stats");
    makeJamArea(dir / "jam/broken");
    // The base is created whole and then only the first four bytes of its header file are swapped,
    // four for four. Its files are all present and keep their length, so the refusal comes from
    // the content and not from a missing file.
    std::string header = readFile(dir / "jam/broken.jhr");
    header.replace(0, 4, "XXXX");  // no JAM signature: the base refuses to open
    writeFile(dir / "jam/broken.jhr", header);
    // The order of these lines matters: the tests expect messages that name q.cfg:2, q.cfg:3 and
    // q.cfg:4. Put new settings at the end, as the tests do when they extend the file.
    writeFile(dir / "q.cfg",
              "Address: 2:240/5\n"
              "Tag: WRONG.TAG\n"
              "EchoArea: LOCAL.STATS !jam/stats\n"
              "EchoArea: NODE.NEWS $sq/news\n"
              "EchoArea: BROKEN.ECHO !jam/broken\n"
              "EchoArea: PKT.ECHO @in\n"
              "TossLog: echotoss.log\n");
    writeFile(dir / "post.txt", "Subj: Weekly stats\n\nAll is well.\n");
  }
  // Posts post.txt once for each tag, in the order given, within a single run. -K is always
  // passed, so the text file is gone after a run that every area accepted and still there after
  // one that some area refused.
  RunResult quillox(std::vector<std::string> tags) {
    std::vector<std::string> args = {"-Cq.cfg", "-Tpost.txt", "-K"};
    for (const std::string& tag : tags) args.push_back("-E" + tag);
    return runProgram(quilloxBinary(), args, dir.path);
  }
};

TEST_F(CrossPost, OneTextIntoEachAreaWithItsOwnTagAndMsgid) {
  // Two of the three areas get an origin file beside their base. The packet area has none and must
  // fall back to the default origin, which shows that an origin does not carry over from one area
  // to the next.
  writeFile(dir / "jam/stats.jor", "Stats corner\n");
  writeFile(dir / "sq/news.SQO", "News desk\n");
  // node.news is written in lower case on purpose: the lookup ignores case, while the headings and
  // the toss log use the table's spelling, NODE.NEWS.
  RunResult r = quillox({"LOCAL.STATS", "node.news", "PKT.ECHO"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const auto& [tag, area] : std::vector<std::pair<std::string, std::string>>{
           {"LOCAL.STATS", "!jam/stats"}, {"NODE.NEWS", "$sq/news"}, {"PKT.ECHO", "@in"}}) {
    std::string lines = "\nPosting into " + tag + " (" + area + ")\n";
    EXPECT_NE(r.out.find(lines), std::string::npos) << r.out;
    // The search starts at this area's own heading, so a progress line printed earlier for another
    // area does not count. If the heading is missing, the start is npos and this check fails too.
    EXPECT_NE(r.out.find(post::progressLine(area, 1) + "\nDone!\n", r.out.find(lines)), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("q.cfg:2: Tag: WRONG.TAG ignored: " + tag + " is the tag of this area"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(readFile(dir / "echotoss.log"), "LOCAL.STATS\nNODE.NEWS\nPKT.ECHO\n");
  EXPECT_FALSE(fileExists(dir / "post.txt"));  // every area took it

  std::vector<StoredMessage> jam = post::readArea(dir / "jam/stats", kJam);
  std::vector<StoredMessage> squish = post::readArea(dir / "sq/news", kSquish);
  std::vector<PackedMessage> packed = packedIn(dir / "in");
  ASSERT_EQ(jam.size(), 1u);
  ASSERT_EQ(squish.size(), 1u);
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_EQ(packed[0].echoTag, "PKT.ECHO");
  // A set drops duplicates: if two areas shared a MSGID, it would hold 2 entries instead of 3.
  // Separate values matter because tossers can take a repeated MSGID for a duplicate message.
  std::set<std::string> msgids = {post::controlValue(jam[0], "MSGID"), post::controlValue(squish[0], "MSGID"),
                                  post::controlValue(packed[0].stored, "MSGID")};
  EXPECT_EQ(msgids.size(), 3u);
  for (const StoredMessage* m : {&jam[0], &squish[0], &packed[0].stored}) {
    EXPECT_STREQ(m->header.subject, "Weekly stats");
    EXPECT_EQ(m->text.rfind("All is well.\r", 0), 0u) << m->text;
  }
  // Each area's own origin file, not the first one's.
  EXPECT_NE(jam[0].text.find(" * Origin: Stats corner (2:240/5)\r"), std::string::npos) << jam[0].text;
  EXPECT_NE(squish[0].text.find(" * Origin: News desk (2:240/5)\r"), std::string::npos) << squish[0].text;
  EXPECT_NE(packed[0].stored.text.find(" * Origin: Posted by Quillox"), std::string::npos) << packed[0].stored.text;
}

TEST_F(CrossPost, AnAreaThatRefusesLeavesTheOthersTheirPostAndTheTextKept) {
  // The damaged area stands in the middle, so the test covers both an area posted before the
  // failure and one still to come after it.
  RunResult r = quillox({"NODE.NEWS", "BROKEN.ECHO", "PKT.ECHO"});
  EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
  // The usual lines of a refused post, and the run goes on.
  size_t broken = r.out.find(
      "\nPosting into BROKEN.ECHO (!jam/broken)\nReading \"jam/broken.jor\"\n\nError; Message base open failed!\n\n");
  ASSERT_NE(broken, std::string::npos) << r.out;
  // Searching from the refusal onward proves that the packet was written after it, and so that the
  // run did not stop there.
  EXPECT_NE(r.out.find(post::progressLine("@in", 1) + "\nDone!\n", broken), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("quillox-area repair '!jam/broken'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("post.txt: not every area took the text; the text file is kept (-K)"), std::string::npos)
      << r.err;
  EXPECT_TRUE(fileExists(dir / "post.txt"));
  // Only the areas that took the text are logged; BROKEN.ECHO leaves no line, so a tosser reading
  // the log is not sent to it.
  EXPECT_EQ(readFile(dir / "echotoss.log"), "NODE.NEWS\nPKT.ECHO\n");
  EXPECT_EQ(post::readArea(dir / "sq/news", kSquish).size(), 1u);
  EXPECT_EQ(packedIn(dir / "in").size(), 1u);

  // The worst outcome decides: a refused base outweighs a follow-up that failed.
  makeDirs(dir / "echotoss.log.d");
  writeFile(dir / "q.cfg", readFile(dir / "q.cfg") + "Flag: echotoss.log.d\n");
  // post.txt was kept by the first run and can be posted again. Here the flag fails and a base is
  // refused, and the result is 6, not 7: the worst outcome is not the highest number. The next run
  // has the flag failure alone and gives 7.
  r = quillox({"PKT.ECHO", "BROKEN.ECHO"});
  EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
  r = quillox({"PKT.ECHO"});
  EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
}

TEST_F(CrossPost, RefusedBeforeAnythingIsWritten) {
  struct Refused {
    std::vector<std::string> args;
    int exitCode;
    std::string reason;
  };
  // Code 4 stands for tags that the table cannot satisfy, code 1 for a malformed command line.
  // Most cases begin with a valid NODE.NEWS, so a program that posted while still checking its
  // arguments would leave a message in that area.
  const std::vector<Refused> cases = {
      {{"-ENODE.NEWS", "-ENO.SUCH"}, 4, "-ENO.SUCH: no such echo tag in the area table"},
      {{"-ENODE.NEWS", "-ENODE.NEWS"}, 4, "-ENODE.NEWS: echo tag given twice"},
      {{"-ENODE.NEWS", "-M$sq/news"}, 1, "-E and -M: name the area either way, not both"},
      {{"-E"}, 1, "-E needs an echo tag"},
      {{"-E", "NODE.NEWS"}, 1, "\"-E NODE.NEWS\": a value follows its letter directly, as in -ENODE.NEWS"},
  };
  for (const Refused& c : cases) {
    std::vector<std::string> args = {"-Cq.cfg", "-Tpost.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runProgram(quilloxBinary(), args, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.reason << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  // One check after the loop covers all the runs, since a message or log line written by any of
  // them would still be there.
  EXPECT_EQ(post::readArea(dir / "sq/news", kSquish).size(), 0u);
  EXPECT_FALSE(fileExists(dir / "echotoss.log"));
}

TEST_F(CrossPost, DryRunShowsHowEachTagResolved) {
  RunResult r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tpost.txt", "-D", "-ELOCAL.STATS", "-ENODE.NEWS"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Area table: !jam/stats, tag LOCAL.STATS from q.cfg:3 (JAM)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Area table: $sq/news, tag NODE.NEWS from q.cfg:4 (Squish)\n"), std::string::npos) << r.out;
  EXPECT_EQ(post::readArea(dir / "jam/stats", kJam).size(), 0u);

  // What a tosser's list leaves out is noted under -D only.
  writeFile(dir / "areas.bbs", "BBS\n#pass PASS.THRU\n$sq/news NODE.NEWS\n");
  writeFile(dir / "q.cfg", readFile(dir / "q.cfg") + "AreaList: areasbbs areas.bbs\n");
  r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tpost.txt", "-D", "-ENODE.NEWS"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Area table notes:\n  areas.bbs:2: PASS.THRU: no message base (passed through); skipped\n"
                       "  areas.bbs:3: NODE.NEWS is taken from q.cfg:4 instead\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("PASS.THRU"), std::string::npos) << r.err;
}

// A directory named as a *.MSG area that holds another program's files and
// no message is refused, with what it holds and how to name that instead.
TEST(MsgDirectoryCheck, AnotherProgramsFolderIsRefusedWithNothingWritten) {
  ScratchDir dir;
  for (const char* folder : {"inbound", "squish", "jam", "echo", "new"}) makeDirs(dir / folder);
  writeFile(dir / "inbound/0000abcd.PKT", "packet bytes");
  post::makeSquishArea(dir / "squish/news");
  makeJamArea(dir / "jam/stats");
  writeFile(dir / "echo/1.msg", std::string(190, '\0'));  // a scanner's high-water mark
  writeFile(dir / "echo/0000abcd.pkt", "a stray packet");
  writeFile(dir / "post.txt", "Subj: Test\n\nHello\n");
  // Each area is paired with a part of the expected message. "squish/" ends in a slash to show
  // that the suggested name does not double it. "stats.j" stops inside the extension, so any of
  // the base's files may be the one named.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"inbound",
       "inbound: holds packet files (0000abcd.PKT) and no *.MSG message: another program's folder, not "
       "this area; to write there, name it as @inbound"},
      {"squish/", "name it as $squish/news"},
      {"jam", "holds JAM base files (stats.j"},
  };
  for (const auto& [area, reason] : refused) {
    SCOPED_TRACE(area);
    // Comparing the whole listing before and after catches any file the refused run might leave
    // behind, not just a message.
    std::vector<std::string> before = namesIn(dir / area);
    RunResult r = runProgram(quilloxBinary(), {"-Tpost.txt", "-A2:240/5", "-M" + area}, dir.path);
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    EXPECT_NE(r.out.find("\nError; Not a message area!\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_EQ(namesIn(dir / area), before);
  }
  // A *.MSG area is one by its messages, whatever else lies there; a new one is empty.
  for (const std::string area : {"echo", "new"}) {
    RunResult r = runProgram(quilloxBinary(), {"-Tpost.txt", "-A2:240/5", "-M" + area}, dir.path);
    EXPECT_EQ(r.exitCode, 0) << area << "\n" << r.out << r.err;
  }
}

// The tosser's own list read as it is: crashmail's configuration names the
// areas; a packet posted through -E into the inbound one table line names is
// tossed by crashmail into the area of that tag.
TEST(EchoTagCrashmail, APacketPostedByTagIsTossedIntoItsArea) {
  REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram);
  ScratchDir dir;
  std::string root = dir / "node";
  std::string error;
  std::string prefs = crashmailNodeSettings({}, root, "2:240/5", {"news", "stats"}, &error);
  // An empty settings text means that the node could not be set up; the reason is then in error.
  ASSERT_FALSE(prefs.empty()) << error;
  prefs += "NODE 2:240/5 \"\" \"\"\n";
  prefs += "AREA \"BAD\" 2:240/5 MSG \"" + root + "/bad\"\n";
  prefs += "NETMAIL \"NETMAIL\" 2:240/5 MSG \"" + root + "/netmail\"\n";
  // OTHER.ECHO and BAD are there to be found empty at the end: a message in either would mean that
  // crashmail filed the packet under the wrong tag or could not place it.
  prefs += "AREA \"OTHER.ECHO\" 2:240/5 MSG \"" + root + "/echo\"\n";
  prefs += "AREA \"NODE.NEWS\" 2:240/5 MSG \"" + root + "/news\"\nEXPORT 2:240/5\n";
  prefs += "AREA \"LOCAL.STATS\" 2:240/5 JAM \"" + root + "/stats/stats\"\n";
  writeFile(root + "/crashmail.prefs", prefs);
  makeJamArea(root + "/stats/stats");
  writeFile(dir / "q.cfg",
            "Address: 2:240/5\nAreaList: crashmail node/crashmail.prefs\nEchoArea: FIDO.NEWS @node/inbound\n");
  writeFile(dir / "post.txt", "Subj: By tag\n\nTossed by tag\n");

  // Every JAM and *.MSG area crashmail tosses into is an area of the table.
  RunResult r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tpost.txt", "-ELOCAL.STATS", "-Enode.news"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(post::readArea(root + "/stats/stats", kJam).size(), 1u);
  EXPECT_EQ(post::readArea(root + "/news", kAreaTypeMsgDir | kAreaTypeEchomail).size(), 1u);

  // An inbound line of the table: the packet carries the tag; crashmail's list knows the echo.
  writeFile(dir / "q.cfg", readFile(dir / "q.cfg") + "EchoArea: NODE.NEWS @node/inbound\n");
  r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tpost.txt", "-ENODE.NEWS"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Exactly one file shows that the first run wrote no packet and that this one did.
  ASSERT_EQ(namesIn(root + "/inbound").size(), 1u);
  RunResult toss = runProgram(kCrashmailProgram, {"SETTINGS", root + "/crashmail.prefs", "TOSS"}, root);
  ASSERT_EQ(toss.exitCode, 0) << toss.out << toss.err << readFile(root + "/crashmail.log");
  EXPECT_EQ(namesIn(root + "/inbound"), std::vector<std::string>{}) << readFile(root + "/crashmail.log");
  std::vector<StoredMessage> news = post::readArea(root + "/news", kAreaTypeMsgDir | kAreaTypeEchomail);
  // Both messages have the same subject, so the count is the real proof: the first was posted
  // directly, the second came through the packet and the toss.
  ASSERT_EQ(news.size(), 2u) << readFile(root + "/crashmail.log");
  EXPECT_STREQ(news[1].header.subject, "By tag");
  EXPECT_EQ(post::readArea(root + "/echo", kAreaTypeMsgDir | kAreaTypeEchomail).size(), 0u);
  EXPECT_EQ(post::readArea(root + "/bad", kAreaTypeMsgDir | kAreaTypeEchomail).size(), 0u);
}

// A netmail post into the table's netmail area names its tag in the toss
// log, and crashmail's SCANLIST exports the netmail by that line.
TEST(EchoTagCrashmail, NetmailTossLogLineMakesCrashmailScanTheNetmail) {
  REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram);
  ScratchDir dir;
  makeDirs(dir / "netmail");
  writeFile(dir / "q.cfg", "Address: 2:240/5\nNetmailArea: netmail\nTossLog: echotoss.log\n");
  writeFile(dir / "post.txt", "Subj: Routed\n\nTo the hub\n");
  RunResult r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tpost.txt", "-N2:240/1"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // q.cfg sets no tag for the netmail area, yet the log gets the line NETMAIL, the name that
  // crashmail's scan list needs here.
  EXPECT_EQ(readFile(dir / "echotoss.log"), "NETMAIL\n");

  CrashmailOptions options;
  options.scanList = dir / "echotoss.log";
  CrashmailRun scanned = runCrashmailExport(dir / "netmail", true, "2:240/5", options);
  ASSERT_TRUE(scanned.ran) << scanned.error << "\n" << scanned.output;
  ASSERT_EQ(scanned.messages.size(), 1u) << scanned.output;
  EXPECT_EQ(scanned.messages[0].subject, "Routed");

  // Without the line crashmail's scan passes the netmail by.
  writeFile(dir / "other.log", "OTHER.ECHO\n");
  options.scanList = dir / "other.log";
  EXPECT_EQ(runCrashmailExport(dir / "netmail", true, "2:240/5", options).messages.size(), 0u);
}

}  // namespace
