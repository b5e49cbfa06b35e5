// The area syntax every caller shares: "$" names a Squish base, also by one
// of its files; anything else is a *.MSG directory.
#include <gtest/gtest.h>

#include "msgbase/msgbase.h"

namespace {

struct SpecCase {
  const char* text;
  AreaFormat format;
  const char* path;
};

TEST(AreaSyntax, ParsesPrefixAndExtensions) {
  const SpecCase cases[] = {
      {"$/fido/news", AreaFormat::squish, "/fido/news"},
      {"$/fido/news.sqd", AreaFormat::squish, "/fido/news"},
      {"$/fido/news.SQI", AreaFormat::squish, "/fido/news"},
      {"$C:\\MAIL\\NEWS.Sqd", AreaFormat::squish, "C:\\MAIL\\NEWS"},
      {"$news.sqo", AreaFormat::squish, "news.sqo"},  // the origin file is no base file
      {"$.sqd", AreaFormat::squish, ".sqd"},          // nothing would be left of the name
      {"/fido/netmail", AreaFormat::msgDir, "/fido/netmail"},
      {"/fido/net.sqd", AreaFormat::msgDir, "/fido/net.sqd"},  // without "$" a directory
      {"", AreaFormat::msgDir, ""},
  };
  for (const SpecCase& c : cases) {
    AreaSpec spec = parseAreaSpec(c.text);
    EXPECT_EQ(spec.format->id, c.format) << c.text;
    EXPECT_EQ(spec.path, c.path) << c.text;
  }
}

TEST(AreaSyntax, TypeCodes) {
  EXPECT_EQ(areaTypeCode(parseAreaSpec("$news"), false), 2);
  EXPECT_EQ(areaTypeCode(parseAreaSpec("$news"), true), 2);
  EXPECT_EQ(areaTypeCode(parseAreaSpec("net"), true), 1);
  EXPECT_EQ(areaTypeCode(parseAreaSpec("echo"), false), 0x81);
}

}  // namespace
