// The documentation a sysop reads against the program as it is: every option
// of the help screen and every control-line keyword the program knows must
// stand in the manual page, the README and (keywords) the example
// configuration. A new option or keyword without its documentation fails here.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "input/control_line.h"
#include "tests/support/test_support.h"

namespace {

std::string sourceFile(const std::string& name) { return readFile(std::string(QUILLOX_SOURCE_DIR) + "/" + name); }

// The options the help screen lists: "-T", "-?", "--version", "-h", "--help".
std::vector<std::string> helpScreenOptions() {
  RunResult help = runProgram(quilloxBinary(), {"-h"});
  EXPECT_EQ(help.exitCode, 0);
  std::vector<std::string> options;
  std::regex option(R"(\t (-[A-Za-z?]|--[a-z]+)(, (-[A-Za-z]|--[a-z]+))?)");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it) {
    options.push_back((*it)[1]);
    if ((*it)[3].matched) options.push_back((*it)[3]);
  }
  return options;
}

// The manual page escapes a hyphen as "\-".
std::string asManPageWrites(const std::string& text) { return std::regex_replace(text, std::regex("-"), "\\-"); }

TEST(DocumentationTest, EveryOptionOfTheHelpScreenIsDocumented) {
  std::vector<std::string> options = helpScreenOptions();
  ASSERT_GE(options.size(), 15u);  // the screen was read
  const std::string manual = sourceFile("man/quillox.1.in");
  const std::string readme = sourceFile("README.md");
  for (const std::string& option : options) {
    EXPECT_NE(manual.find(asManPageWrites(option)), std::string::npos) << option << " missing from man/quillox.1.in";
    EXPECT_NE(readme.find("`" + option), std::string::npos) << option << " missing from README.md";
  }
}

TEST(DocumentationTest, EveryControlLineKeywordIsDocumented) {
  std::vector<std::string> keywords = knownKeywords();
  ASSERT_GE(keywords.size(), 18u);
  const std::string manual = sourceFile("man/quillox.1.in");
  const std::string readme = sourceFile("README.md");
  const std::string example = sourceFile("etc/quillox.cfg");
  for (const std::string& keyword : keywords) {
    EXPECT_NE(manual.find(".B " + keyword + "\n"), std::string::npos) << keyword << " missing from man/quillox.1.in";
    EXPECT_NE(readme.find("| `" + keyword + "` |"), std::string::npos) << keyword << " missing from README.md";
    bool shown = example.find("\n" + keyword + " ") != std::string::npos ||
                 example.find("\n;" + keyword + " ") != std::string::npos;  // or as an example to uncomment
    EXPECT_TRUE(shown) << keyword << " missing from etc/quillox.cfg";
  }
}

}  // namespace
