// Charset names as settings give them, and cuts between UTF-8 characters.
#include "core/charsets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CharsetsTest, SettingsAreReadAsFts5003Identifiers) {
  struct Case {
    const char* setting;
    const char* identifier;
    int level;
    const char* iconvName;
    bool known;
  };
  const Case cases[] = {
      {"UTF-8", "UTF-8", 4, "UTF-8", true},
      {"utf8", "UTF-8", 4, "UTF-8", true},
      {"utf_8", "UTF-8", 4, "UTF-8", true},
      {"LATIN-1 2", "LATIN-1", 2, "ISO-8859-1", true},
      {"latin1", "LATIN-1", 2, "ISO-8859-1", true},
      {"LATIN-9", "LATIN-9", 2, "ISO-8859-15", true},
      {"LATIN-5", "LATIN-5", 2, "ISO-8859-9", true},
      {"cp866", "CP866", 2, "CP866", true},
      {"+7_FIDO", "CP866", 2, "CP866", true},
      {"+7 FIDO", "CP866", 2, "CP866", true},
      {"IBMPC", "CP437", 2, "CP437", true},
      {"CP1251 2", "CP1251", 2, "CP1251", true},
      {"KOI8-R", "KOI8-R", 2, "KOI8-R", false},
      {"FOO 3", "FOO", 3, "FOO", false},
      {"UTF-8X", "UTF-8X", 2, "UTF-8X", false},
      {"A 12", "A 12", 2, "A 12", false},
      // A digit after a blank is a level only when the whole is no name ("-RLATIN_1").
      {"LATIN 1", "LATIN-1", 2, "ISO-8859-1", true},
      {"LATIN 1 2", "LATIN-1", 2, "ISO-8859-1", true},
      {"UTF 8", "UTF-8", 4, "UTF-8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    CharsetName name = lookUpCharset(c.setting);
    EXPECT_EQ(name.identifier, c.identifier);
    EXPECT_EQ(name.level, c.level);
    EXPECT_EQ(name.iconvName, c.iconvName);
    EXPECT_EQ(name.known, c.known);
  }
  EXPECT_TRUE(namesUtf8("utf-8 4"));
  EXPECT_FALSE(namesUtf8("CP866"));
  EXPECT_FALSE(namesUtf8(""));
  // A level 4 given with a name the table does not know is no UTF-8.
  EXPECT_FALSE(namesUtf8("UNKNOWN 4"));
}

TEST(CharsetsTest, ACharsetSettingIsANameAndNothingElse) {
  for (const char* name : {"CP437", "LATIN-1 2", "+7_FIDO", "ISO_8859-1:1987", "koi8.r"})
    EXPECT_TRUE(isCharsetName(name)) << name;
  for (const char* name : {"", "CP437//TRANSLIT", "CP437//IGNORE", "UTF-8,CP437", "CP437\x01"})
    EXPECT_FALSE(isCharsetName(name)) << name;
}

TEST(CharsetsTest, Utf8CutNeverEndsInsideACharacter) {
  struct Case {
    std::string text;
    size_t limit;
    size_t kept;
  };
  const Case cases[] = {
      {"abc", 10, 3},           // nothing to cut
      {"abcdef", 4, 4},         // ASCII cuts anywhere
      {"a\xD0\x96", 2, 1},      // Ж would be cut in half
      {"a\xD0\x96", 3, 3},      // Ж fits whole
      {"\xE2\x98\x83z", 2, 0},  // ☃ needs three bytes
      {"\xE2\x98\x83z", 3, 3},
      {"\xF0\x9F\x98\x80", 3, 0},  // four-byte character
      {"ab\xD0", 10, 2},           // an earlier cut left half a character
      {"ab\xFF\xFF", 3, 3},        // bytes that are no UTF-8 are no cut of ours
      {"\x80\x80\x80\x80x", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
    EXPECT_EQ(utf8CutLength(c.text.c_str(), c.limit), c.kept);
  }
}

}  // namespace
