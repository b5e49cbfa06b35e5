// Netmail from a point to a point: both addresses keep their points, the
// text carries no trailer, and the MSGID names the own point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/post_support.h"

namespace {

TEST(PostNetmailTest, PointToPointKeepsBothPointsAndNoTrailer) {
  struct Case {
    const char* name;
    const char* prefix;
    const char* suffix;  // a JAM base may be named by one of its files
    int typeCode;
  };
  for (const Case& c : {Case{"squish", "$", "", kAreaTypeSquish}, Case{"msg", "", "", kAreaTypeMsgDir},
                        Case{"jam", "!", ".JHR", kAreaTypeJam}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The JAM case hands the program a path ending in .JHR, while the test itself makes and reads
    // the base as plain NET.
    std::string areaPath = c.prefix + (dir / "NET") + c.suffix;
    // A *.MSG area is just a directory; the other two need base files, made and closed here before
    // the program opens them.
    if (c.typeCode == kAreaTypeMsgDir) {
      makeDirs(dir / "NET");
    } else {
      Area* area = openAreaOrNull(dir / "NET", kAreaCreate, c.typeCode);
      ASSERT_NE(area, nullptr);
      EXPECT_TRUE(closeArea(area).ok());
    }
    writeFile(dir / "note.txt", "To: Jane Point\nSubj: Hello\n\nA private note.\n\nBye.\n");
    RunResult r = runProgram(quilloxBinary(),
                             {"-Tnote.txt", "-A2:240/5.7", "-N1:2/3.4", "-M" + areaPath, "-Fjoe_poster"}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(post::progressLine(areaPath, 1) + "\nDone!\n"), std::string::npos) << r.out;

    std::vector<StoredMessage> messages = post::readArea(dir / "NET", c.typeCode);
    ASSERT_EQ(messages.size(), 1u);
    const StoredMessage& m = messages[0];
    EXPECT_EQ(post::bytesOf(m.header.origin, 8), post::addressBytes(2, 240, 5, 7));
    EXPECT_EQ(post::bytesOf(m.header.destination, 8), post::addressBytes(1, 2, 3, 4));
    EXPECT_STREQ(m.header.toName, "Jane Point");
    // The underscore in -Fjoe_poster stands for a space.
    EXPECT_STREQ(m.header.fromName, "joe poster");
    EXPECT_STREQ(m.header.subject, "Hello");
    // Compared whole, so a tear or origin line would fail; the empty line in the note survives as
    // a lone CR.
    EXPECT_EQ(m.text, "A private note.\r\rBye.\r");
    std::string msgid = post::controlValue(m, "MSGID");
    EXPECT_EQ(msgid.rfind("2:240/5.7 ", 0), 0u) << msgid;
    // "2:240/5.7 " is 10 characters and the serial 8.
    EXPECT_EQ(msgid.size(), 18u);
    // A single part has no SPLIT line, and controlValue gives an empty string for a missing
    // keyword.
    EXPECT_EQ(post::controlValue(m, "SPLIT"), "");
  }
}

}  // namespace
