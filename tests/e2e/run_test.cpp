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
    "\t -C<name>    Optional configuration file path and name\n"
    "\t -M<name>    Message area path and name override\n"
    "\t -J<subj>    Message subject override (use _ for space)\n"
    "\t -A<addr>    Set my aka to address\n"
    "\t -F<name>    Set name as From:-Name\n"
    "\t -N<addr>    Netmail format - Send to address\n"
    "\t -S[##]      Split long messages to ## Kb size (0 - 16)\n"
    "\t -R<name>    Name of charset used (eg. Latin-1)\n"
    "\t -K          Kill text file after processing\n"
    "\t -?          Program help screen\n"
    "\n";

TEST(RunTest, HelpScreenForEveryUnacceptableArgumentWithNothingRead) {
  ScratchDir dir;
  writeFile(dir / "news.txt", "Hello\n");
  const std::vector<std::vector<std::string>> cases = {
      {"-?"}, {"/?"}, {"-"}, {"-X"}, {"news.txt"}, {"-Tnews.txt", "-A2:240/5", "-X"},
      {"-Tnews.txt", "-A2:240/5", "news.txt"},
  };
  for (const auto& args : cases) {
    RunResult r = runProgram(quilloxBinary(), args, dir.path);
    EXPECT_EQ(r.exitCode, 1) << args.back();
    EXPECT_EQ(r.out, banner + helpScreen) << args.back();  // no "Reading" line: nothing read
    EXPECT_EQ(r.err, "");
  }
}

TEST(RunTest, WithoutArgumentsTheTextFileIsNotFound) {
  ScratchDir dir;
  RunResult r = runProgram(quilloxBinary(), {}, dir.path);
  EXPECT_EQ(r.exitCode, 3);
  // The configuration file is looked for beside the binary.
  std::string bin = quilloxBinary();
  std::string configShown = post::properCase(bin.substr(0, bin.rfind('/') + 1) + "Quillox.Cfg");
  EXPECT_EQ(r.out, banner + "Reading \"" + configShown + "\" (Not found)\n" + "Reading \"\"\n" +
                       "\nError; Text file not found!\n\n");
  EXPECT_EQ(r.err, "quillox: no text file named (-T)\n");
}

}  // namespace
