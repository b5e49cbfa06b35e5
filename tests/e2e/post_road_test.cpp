// The example run of a whole posting: -TNEWS.TXT -A2:240/5 -S4, the
// configuration file in the program's directory naming the area and the
// origin, the text head giving subject and addressee, 9000 characters of
// body. It must come out as three balanced echomail messages, read back
// through the library, for a Squish base, a JAM base and a *.MSG directory
// alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/post_support.h"

namespace {

struct RoadCase {
  const char* name;
  AreaFormat format;
};

void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }

struct PostRoadTest : testing::TestWithParam<RoadCase> {};

TEST_P(PostRoadTest, NewsInThreeBalancedParts) {
  ScratchDir dir;
  const AreaFormat format = GetParam().format;
  std::string areaPath = dir / "NEWS";
  int typeCode = kAreaTypeMsgDir | kAreaTypeEchomail;
  if (format == AreaFormat::squish) {
    areaPath = "$" + areaPath;
    typeCode = kAreaTypeSquish;
    post::makeSquishArea(dir / "NEWS");
  } else if (format == AreaFormat::jam) {
    areaPath = "!" + areaPath;
    typeCode = kAreaTypeJam | kAreaTypeEchomail;
    Area* area = openAreaOrNull(dir / "NEWS", kAreaCreate, typeCode);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(closeArea(area).ok());
  } else {
    makeDirs(dir / "NEWS");
  }

  // The configuration file sits in the program's directory, as in the
  // example: the run uses a copy of the binary placed beside it.
  const std::string program = dir / "quillox";
  std::filesystem::copy_file(quilloxBinary(), program);
  const std::string configPath = dir / "Quillox.Cfg";
  writeFile(configPath, "; road test\r\nArea: " + areaPath + "\r\nOrigin: Road test BBS\r\n");
  // 120 lines of 74 characters: 9000 characters with their CRs.
  std::vector<std::string> body = post::numberedLines(120, 74);
  writeFile(dir / "NEWS.TXT", "Subj: Monthly news\r\nTo: All sysops\r\n\r\n" + post::joinLines(body, "\r\n"));

  RunResult r = runProgram(program, {"-TNEWS.TXT", "-A2:240/5", "-S4"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, post::banner + "Reading \"" + configPath + "\" \n" + "Reading \"NEWS.TXT\"\n" +
                       post::progressLine(areaPath, 3) + "\nDone!\n");
  EXPECT_EQ(r.err, "");

  std::vector<StoredMessage> messages = post::readArea(dir / "NEWS", typeCode);
  ASSERT_EQ(messages.size(), 3u);
  const std::string trailer = "\r--- Quillox/2 1.0/32\r * Origin: Road test BBS (2:240/5)\rSEEN-BY: 240/5\r";
  const std::string me = post::addressBytes(2, 240, 5, 0);
  std::string joined;
  for (int i = 0; i < 3; i++) {
    const StoredMessage& m = messages[size_t(i)];
    SCOPED_TRACE(i);
    EXPECT_STREQ(m.header.subject, ("(#" + std::to_string(i + 1) + " / 3) Monthly news").c_str());
    EXPECT_STREQ(m.header.toName, "All sysops");
    EXPECT_STREQ(m.header.fromName, "Quillox 1.0/32");
    EXPECT_EQ(readU32(m.header.attributes) & 0xFFFF, 0x0100u);
    // A *.MSG echomail message keeps net and node only.
    size_t from = format == AreaFormat::msgDir ? 2 : 0;
    EXPECT_EQ(post::bytesOf(m.header.origin, 8).substr(from), me.substr(from));
    EXPECT_EQ(post::bytesOf(m.header.destination, 8).substr(from), me.substr(from));

    std::vector<std::string> control = post::controlLines(m);
    ASSERT_GE(control.size(), 2u);
    EXPECT_EQ(control[0].rfind("MSGID: 2:240/5 ", 0), 0u) << control[0];
    EXPECT_EQ(control[0].size(), std::string("MSGID: 2:240/5 ").size() + 8);
    std::string split = post::controlValue(m, "SPLIT");
    ASSERT_EQ(split.size(), 18u + 1 + 12 + 1 + 5 + 1 + 5 + 1 + 11);
    EXPECT_EQ(split.substr(18, 14), " @240/5       ");
    EXPECT_EQ(split.substr(37, 6), " 0" + std::to_string(i + 1) + "/03");
    EXPECT_EQ(post::controlValue(m, "CHRS"), "");

    ASSERT_GT(m.text.size(), trailer.size());
    EXPECT_EQ(m.text.substr(m.text.size() - trailer.size()), trailer);
    // Balanced: 9000 characters in three parts of 40 lines each.
    EXPECT_EQ(m.text.size() - trailer.size(), 3000u);
    joined += m.text.substr(0, m.text.size() - trailer.size());
  }
  EXPECT_EQ(joined, post::joinLines(body, "\r"));
}

INSTANTIATE_TEST_SUITE_P(Areas, PostRoadTest,
                         testing::Values(RoadCase{"Squish", AreaFormat::squish}, RoadCase{"Jam", AreaFormat::jam},
                                         RoadCase{"MsgDirectory", AreaFormat::msgDir}),
                         [](const testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

}  // namespace
