// Both command-line passes: which options each applies, how values are read,
// and which arguments end the run with the help screen.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "core/settings.h"
#include "input/input_findings.h"
#include "msgbase/msgbase.h"

namespace {

struct CommandLineTest : ::testing::Test {
  void SetUp() override { resetSettings(); }

  // Runs pass 1, then pass 2, as the run does (without the files between).
  void both(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/fido/bin/quillox");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    storage = args;
    EXPECT_TRUE(scanPathOptions(int(argv.size()), argv.data()).ok());
    findings = InputFindings{};
    applyOptionOverrides(int(argv.size()), argv.data(), &findings);
  }
  std::vector<std::string> storage;
  InputFindings findings;  // of the last pass 2
};

TEST_F(CommandLineTest, PathOptionsAndLetterCase) {
  both({"-tnews.txt", "-ccustom.cfg"});
  EXPECT_EQ(settings.textPath, "news.txt");
  EXPECT_EQ(settings.configPath, "custom.cfg");
  both({"-Tfirst.txt", "-tsecond.txt"});
  EXPECT_EQ(settings.textPath, "second.txt");
}

TEST_F(CommandLineTest, ConfigurationFileDefaultsToTheProgramDirectory) {
  both({});
  // The program path is this test binary's own path (from /proc/self/exe).
  EXPECT_FALSE(settings.programDirectory.empty());
  EXPECT_EQ(settings.programDirectory.back(), '/');
  EXPECT_EQ(settings.configPath, settings.programDirectory + "Quillox.Cfg");
}

TEST_F(CommandLineTest, PassTwoOverridesWithItsOwnRules) {
  both({"-Fjohn_doe", "-JWeekly_stats", "-RLatin_1", "-M/var/fido/net//", "-M$/var/fido/echo_x\\", "-A2:240/5.1",
        "-Kanything", "-Pcu"});
  EXPECT_STREQ(settings.fromName, "john doe");
  EXPECT_STREQ(settings.subject, "Weekly stats");
  EXPECT_STREQ(settings.charsetName, "Latin 1");
  EXPECT_EQ(settings.areaPath, "$/var/fido/echo_x");  // the later -M wins; underscores stay
  EXPECT_EQ(settings.addressCount, 1);
  EXPECT_EQ(settings.myAddress.point, 1);
  EXPECT_EQ(settings.killText, 1);
  EXPECT_EQ(settings.attributes, kAttrLocal | kAttrCrash | kAttrUpdateRequest);
}

// Names and subjects are kept whole here: they are cut to their fields once
// they are in the area's charset (recodePosting).
TEST_F(CommandLineTest, LongValuesAreKeptWholeUntilStoredAndCharsetsCut) {
  both({"-F" + std::string(39, '_') + "x"});
  EXPECT_EQ(std::string(settings.fromName), std::string(39, ' ') + "x");
  both({"-R" + std::string(79, 'r')});
  EXPECT_EQ(std::string(settings.charsetName).size(), 79u);
  both({"-R" + std::string(80, 'r')});
  EXPECT_EQ(std::string(settings.charsetName).size(), 79u);
  both({"-J" + std::string(80, 'j')});
  EXPECT_EQ(std::string(settings.subject).size(), 80u);
  both({"-A2:240/5" + std::string(5000, ' ')});  // the whole value is judged
  EXPECT_EQ(settings.myAddress.zone, 2);
}

TEST_F(CommandLineTest, SplitSizeRule) {
  const std::pair<const char*, int> cases[] = {
      {"-S", 0},    {"-S0", 0},   {"-S16", 16}, {"-S17", 12}, {"-S99", 12},
      {"-S-1", 12}, {"-S+8", 8},  {"-Sx", 0},   {"-S 4", 4},  {"-S99999999999999999999", 12},
      {"-S-0", 0},  {"-S4kb", 4},
  };
  for (const auto& [arg, kb] : cases) {
    resetSettings();
    both({arg});
    EXPECT_EQ(settings.splitKb, kb) << arg;
  }
}

// A refused address keeps the setting as it was; the first refusal is the
// one reported, placed on the command line (no file, no line).
TEST_F(CommandLineTest, RefusedAddressAndOddValuesAreFindingsOfTheOptions) {
  std::fflush(stderr);
  testing::internal::CaptureStderr();
  both({"-A2:240/5", "-N12x", "-A3:1/1@", "-S99", "-Pcz"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(settings.myAddress.zone, 2);
  EXPECT_EQ(settings.isNetmail, 0);
  EXPECT_EQ(findings.address.source, "-N");
  EXPECT_EQ(findings.address.value, "12x");
  EXPECT_EQ(findings.address.file, "");
  EXPECT_EQ(findings.address.line, 0);
  EXPECT_EQ(findings.value.source, "");
  const std::vector<std::string> warnings = {"-S99: not a size from 0 to 16; using 12 KB",
                                             "-Pcz: unknown attribute letter(s) \"z\" ignored (known: c f h k p r u)"};
  EXPECT_EQ(findings.warnings, warnings);
  EXPECT_EQ(err, "quillox: " + warnings[0] + "\nquillox: " + warnings[1] + "\n");
}

TEST_F(CommandLineTest, NetmailZoneDependsOnTheOrderOfOptions) {
  both({"-N246/1", "-A2:240/5"});
  EXPECT_EQ(settings.destAddress.zone, 0);
  EXPECT_EQ(settings.isNetmail, 1);
  resetSettings();
  both({"-A2:240/5", "-N246/1.3"});
  EXPECT_EQ(settings.destAddress.zone, 2);
  EXPECT_EQ(settings.destAddress.point, 3);
}

TEST_F(CommandLineTest, AreaChoiceGivesPathAndTypeCode) {
  both({"-M$C:\\MAIL\\ECHO"});
  AreaChoice squish = chooseArea();
  EXPECT_EQ(squish.area.path, "C:\\MAIL\\ECHO");
  EXPECT_EQ(squish.typeCode, 2);
  resetSettings();
  both({"-MC:\\MAIL\\NET", "-N2:240/1"});
  EXPECT_EQ(chooseArea().area.path, "C:\\MAIL\\NET");
  EXPECT_EQ(chooseArea().typeCode, 1);
  resetSettings();
  both({"-MC:\\MAIL\\ECHO"});
  EXPECT_EQ(chooseArea().typeCode, 0x81);
  resetSettings();
  both({"-M$C:\\MAIL\\NET", "-N2:240/1"});
  EXPECT_EQ(chooseArea().typeCode, 2);  // a Squish base gets 2 for netmail too
}

TEST_F(CommandLineTest, UnacceptableArgumentsShowTheHelpScreen) {
  // The reason names the argument and why; -? asks for the screen and has none.
  // Only "-" starts an option: an argument starting with "/" is a path.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-?"}, ""},
      {{"/?"}, "\"/?\": not an option (options start with -)"},
      {{"-"}, "\"-\": an option letter is missing"},
      {{"/"}, "\"/\": not an option (options start with -)"},
      {{"-X"}, "\"-X\": no such option; -h lists them"},
      {{"news.txt"}, "\"news.txt\": not an option (options start with -)"},
      {{"-Tnews.txt", "-A2:240/5", "-9"}, "\"-9\": no such option; -h lists them"},
      {{"-Tnews.txt", "plain"}, "\"plain\": not an option (options start with -)"},
      {{"-J", "Weekly", "report"}, "\"-J Weekly\": a value follows its letter directly, as in -JWeekly"},
      {{"-K", "4"}, "\"4\": not an option (options start with -)"},  // -K takes no value
      {{"/kill-me-later"}, "\"/kill-me-later\": not an option (options start with -)"},
      {{"-Tnews.txt", "/text.txt"}, "\"/text.txt\": not an option (options start with -)"},
      {{"/T/var/news.txt"}, "\"/T/var/news.txt\": not an option (options start with -)"},
  };
  for (const auto& [args, reason] : cases) {
    std::vector<std::string> argv = {"quillox"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    Status status = scanPathOptions(int(pointers.size()), pointers.data());
    EXPECT_EQ(status.code, StatusCode::invalid) << args.back();
    EXPECT_EQ(status.reason, reason) << args.back();
  }
}

}  // namespace
