// The text helpers applied to settings, paths and lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"

namespace {

// A letter after a non-letter becomes upper case, and a letter after a letter lower case. Digits
// count as non-letters, so ECHO1A gives Echo1A.
TEST(TextHelpersTest, ProperCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"C:\\FIDO\\ECHO1A\\ORIGIN", "C:\\Fido\\Echo1A\\Origin"},
      {"Quillox.Cfg", "Quillox.Cfg"},
      {"/usr/local/bin/quillox.cfg", "/Usr/Local/Bin/Quillox.Cfg"},
      {"1234-56", "1234-56"},
      {"ab\xe9"
       "cd",
       "Ab\xe9"
       "Cd"},  // high bytes are no letters
      {"$/var/fido/NEWS", "$/Var/Fido/News"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(properCase(in), out) << in;
}

TEST(TextHelpersTest, TrimmingStopsAtTheFirstOtherByte) {
  // trimLineEnd takes only CR and LF, so the blank before them stays; trimTrailingSpace also takes
  // blanks, tabs, \v and \f, but leaves leading ones.
  char a[] = "text \r\n\r\n";
  trimLineEnd(a);
  EXPECT_STREQ(a, "text ");
  char b[] = " \t text \t\v\f\r\n";
  trimTrailingSpace(b);
  EXPECT_STREQ(b, " \t text");
  char empty[] = "";
  trimLineEnd(empty);
  trimTrailingSpace(empty);
  EXPECT_STREQ(empty, "");
  // Nothing here stops the trim but the start of the buffer.
  char blanks[] = " \t\r";
  trimTrailingSpace(blanks);
  EXPECT_STREQ(blanks, "");
}

TEST(TextHelpersTest, BlankLines) {
  EXPECT_TRUE(isBlankLine(""));
  EXPECT_TRUE(isBlankLine(" \t\r\n\v\f"));
  EXPECT_FALSE(isBlankLine(" x "));
  EXPECT_FALSE(isBlankLine("\xa0"));  // 0xA0 is no white space
}

TEST(TextHelpersTest, PathSeparators) {
  const std::pair<std::string, std::string> strip[] = {
      {"C:\\MAIL\\", "C:\\MAIL"}, {"/var/mail//", "/var/mail"}, {"\\\\", ""}, {"a\\/", "a"}, {"", ""}};
  // Bound by value: the helpers edit the string in place, and the table is const.
  for (auto [in, out] : strip) {
    stripTrailingSeparators(in);
    EXPECT_EQ(in, out);
  }
  // An empty path stays empty, since a lone slash would turn it into the root directory.
  const std::pair<std::string, std::string> ensure[] = {
      {"", ""}, {"/usr/bin", "/usr/bin/"}, {"/usr/bin/", "/usr/bin/"}, {"C:\\BIN\\", "C:\\BIN\\"}};
  for (auto [in, out] : ensure) {
    ensureTrailingSeparator(in);
    EXPECT_EQ(in, out);
  }
}

TEST(TextHelpersTest, BoundedCopyAlwaysTerminatesAndClearsTheRest) {
  // The limit leaves out the terminator, so 8 bytes go with limit 7. The X fill exposes any byte
  // the copy fails to clear.
  char field[8];
  std::memset(field, 'X', sizeof field);
  boundedCopy(field, "abc", 7);
  EXPECT_STREQ(field, "abc");
  for (int i = 3; i < 8; i++) EXPECT_EQ(field[i], '\0');
  boundedCopy(field, "abcdefghij", 7);
  EXPECT_STREQ(field, "abcdefg");
  char under[] = "John_Doe_";
  underscoresToSpaces(under);
  EXPECT_STREQ(under, "John Doe ");
}

// settings is shared by the whole program, so the reset must come before the checks.
TEST(SettingsTest, Defaults) {
  resetSettings();
  EXPECT_STREQ(settings.toName, "All");
  EXPECT_STREQ(settings.fromName, "Quillox 1.0/32");
  EXPECT_STREQ(settings.subject, "Automated Posting");
  EXPECT_EQ(settings.attributes, 0x0100u);
  EXPECT_EQ(settings.splitKb, 12);
  EXPECT_EQ(settings.addressCount, 0);
  EXPECT_EQ(settings.isNetmail, 0);
}

}  // namespace
