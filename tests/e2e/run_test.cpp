// The run sequence seen from outside: banner, help screen, and the exit codes
// of a run that ends before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/post_support.h"
#include "tests/support/test_support.h"

namespace {

using post::banner;

const std::string helpScreen =
    "    Syntax:  Quillox [-switch -switch ... ]\n"
    "\n"
    "\t -T<name>    Text file path and name\n"
    "\t -T-         Read the text from standard input\n"
    "\t -C<name>    Optional configuration file path and name\n"
    "\t -M<name>    Message area path and name override\n"
    "\t -E<tag>     Post into the area of this echo tag (may be repeated)\n"
    "\t -J<subj>    Message subject override (use _ for space)\n"
    "\t -A<addr>    Set my aka to address\n"
    "\t -F<name>    Set name as From:-Name\n"
    "\t -N<addr>    Netmail format - Send to address\n"
    "\t -S[##]      Split long messages to ## Kb size (0 - 16)\n"
    "\t -R<name>    Name of charset used (eg. Latin-1)\n"
    "\t -P<attr>    Message attributes: c h f k p r u (as Attr:)\n"
    "\t -K          Kill text file after processing\n"
    "\t -B          The whole text is body (no head of control lines)\n"
    "\t -H<name>    Head of control lines from this file; the whole text is body\n"
    "\t -D          Dry run: show the parts, write nothing\n"
    "\t -Q          Quiet: no output unless something fails\n"
    "\t -?          Program help screen\n"
    "\t -h, --help  Program help screen (exit code 0)\n"
    "\t --version   Program version\n"
    "\n";

TEST(RunTest, HelpScreenForEveryUnacceptableArgumentWithNothingRead) {
  ScratchDir dir;
  writeFile(dir / "news.txt", "Hello\n");
  // A refused argument is named on standard error, with why; -? asked for the screen.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-?"}, ""},
      {{"/?"}, "quillox: \"/?\": not an option (options start with -)\n"},  // a path, not an option
      {{"-"}, "quillox: \"-\": an option letter is missing\n"},
      {{"-X"}, "quillox: \"-X\": no such option; -h lists them\n"},
      {{"news.txt"}, "quillox: \"news.txt\": not an option (options start with -)\n"},
      {{"-Tnews.txt", "-A2:240/5", "-X"}, "quillox: \"-X\": no such option; -h lists them\n"},
      {{"-Tnews.txt", "-A2:240/5", "news.txt"}, "quillox: \"news.txt\": not an option (options start with -)\n"},
      {{"-Tnews.txt", "-S", "4"}, "quillox: \"-S 4\": a value follows its letter directly, as in -S4\n"},
      {{"-Tnews.txt", "-K", "4"}, "quillox: \"4\": not an option (options start with -)\n"},
  };
  for (const auto& [args, err] : cases) {
    RunResult r = runProgram(quilloxBinary(), args, dir.path);
    EXPECT_EQ(r.exitCode, 1) << args.back();
    EXPECT_EQ(r.out, banner + helpScreen) << args.back();  // no "Reading" line: nothing read
    EXPECT_EQ(r.err, err);
  }
  EXPECT_TRUE(fileExists(dir / "news.txt"));

  // Quiet: the banner stays silent, the refusal and the help screen do not.
  RunResult quiet = runProgram(quilloxBinary(), {"-Q", "-Tnews.txt", "-X"}, dir.path);
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out, helpScreen);
  EXPECT_EQ(quiet.err, "quillox: \"-X\": no such option; -h lists them\n");
}

TEST(RunTest, HelpAndVersionAskedForEndWithCodeZero) {
  for (const char* ask : {"-h", "--help", "-H"}) {
    RunResult r = runProgram(quilloxBinary(), {"-Tnews.txt", ask});
    EXPECT_EQ(r.exitCode, 0) << ask;
    EXPECT_EQ(r.out, banner + helpScreen) << ask;
    EXPECT_EQ(r.err, "");
  }
  RunResult version = runProgram(quilloxBinary(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "quillox 1.0\n");
  RunResult toolVersion = runProgram(quilloxAreaBinary(), {"--version"});
  EXPECT_EQ(toolVersion.exitCode, 0);
  EXPECT_EQ(toolVersion.out, "quillox-area 1.0\n");
}

TEST(RunTest, WithoutArgumentsTheTextFileIsNotFound) {
  ScratchDir dir;
  RunResult r = runProgram(quilloxBinary(), {}, dir.path);
  EXPECT_EQ(r.exitCode, 3);
  // The configuration file is looked for beside the binary.
  std::string bin = quilloxBinary();
  std::string configShown = bin.substr(0, bin.rfind('/') + 1) + "Quillox.Cfg";
  EXPECT_EQ(r.out, banner + "Reading \"" + configShown + "\" (Not found)\n" + "Reading \"\"\n" +
                       "\nError; Text file not found!\n\n");
  // Standard error says where the configuration was looked for, first of all beside the binary.
  EXPECT_EQ(r.err.rfind("quillox: no configuration file found; searched " + configShown + ", ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(", /etc/quillox.cfg\nquillox: no text file named (-T)\n"), std::string::npos) << r.err;
}

}  // namespace
