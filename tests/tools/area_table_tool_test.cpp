// quillox-area with quillox's area table: "areas" lists it, and -ETAG names
// an area for list, show, check and repair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

namespace {

RunResult areaTool(const std::vector<std::string>& args, const std::string& cwd) {
  return runProgram(quilloxAreaBinary(), args, cwd);
}

// An area table with one area of several kinds: an empty Squish base, a packet inbound, a netmail
// directory, and a second list file with a pass-through area and a JAM base. The JAM files are not
// created here, so that area is listed but its count cannot be read.
struct AreaTableTool : ::testing::Test {
  ScratchDir dir;
  void SetUp() override {
    makeDirs(dir / "in");
    Area* area = openAreaOrNull((dir / "news").c_str(), kAreaCreate, kAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area).ok());
    writeFile(dir / "crashmail.prefs", "AREA \"PASS.THRU\" 2:240/5\nAREA LOCAL.STATS 2:240/5 JAM " + dir / "stats\n");
    writeFile(dir / "q.cfg",
              "Address: 2:240/5\nEchoArea: NODE.NEWS $news\nEchoArea: FIDO.NEWS @in\nNetmailArea: in NET\n"
              "AreaList: crashmail crashmail.prefs\n");
  }
};

TEST_F(AreaTableTool, AreasListsEveryAreaWithItsCountAndLine) {
  RunResult r = areaTool({"-Cq.cfg", "areas"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string packet = "(an inbound for packets: not an area to read)";
  std::vector<std::string> lines = {
      "NODE.NEWS\tSquish\t$news\t0 message(s)\tq.cfg:2",
      "FIDO.NEWS\tpacket\t@in\t" + packet + "\tq.cfg:3",
      "NET\t*.MSG netmail\tin\t0 message(s)\tq.cfg:4",
  };
  for (const std::string& line : lines) EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << r.out;
  // One unreadable area does not fail the listing: the reason stands in place of the count and the
  // exit code is still 0.
  EXPECT_NE(r.out.find("LOCAL.STATS\tJAM\t!" + dir / "stats\t(cannot be read: "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("note: crashmail.prefs:1: PASS.THRU: no message base (passed through); skipped"),
            std::string::npos)
      << r.err;

  // A tag without an area makes the table unusable, which ends with exit code 2, as a missing
  // configuration file does.
  writeFile(dir / "bad.cfg", "EchoArea: LONELY\n");
  r = areaTool({"-Cbad.cfg", "areas"}, dir.path);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("bad.cfg:1: EchoArea: takes an echo tag and an area"), std::string::npos) << r.err;
  EXPECT_EQ(areaTool({"-Cmissing.cfg", "areas"}, dir.path).exitCode, 2);
}

TEST_F(AreaTableTool, AnEchoTagNamesTheAreaForEveryReadingCommand) {
  // Lower case here, upper case in the table: the tag is matched without regard to case.
  EXPECT_EQ(areaTool({"-Cq.cfg", "list", "-Enode.news"}, dir.path).exitCode, 0);
  RunResult check = areaTool({"-Cq.cfg", "check", "-ENODE.NEWS"}, dir.path);
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, "No problems found\n");
  EXPECT_EQ(areaTool({"-Cq.cfg", "show", "-ENODE.NEWS", "1"}, dir.path).exitCode, 4);  // no such message
  EXPECT_EQ(areaTool({"-Cq.cfg", "repair", "-ENODE.NEWS"}, dir.path).exitCode, 0);
  // An unknown tag ends with 2, apart from the 4 given when the area exists but the message does
  // not.
  RunResult unknown = areaTool({"-Cq.cfg", "list", "-ENO.SUCH"}, dir.path);
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("no echo tag NO.SUCH in the area table"), std::string::npos) << unknown.err;
}

}  // namespace
