// A Unix node around the post, through the built binary: installing, where
// the configuration is found, standard input, a text without head, dry run,
// quiet runs, the run log, waiting for a lock, telling the tosser, CHRS and
// TZUTC. Every run works in its own scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/e2e/post_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kConfig = "Address: 2:240/5\nOrigin: Test system\n";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string readingConfigLine(const std::string& path) { return "Reading \"" + path + "\" \n"; }

TEST(UnixNodeTest, InstalledProgramsManualsAndExampleRunFromAPrefix) {
  ScratchDir dir;
  // Staged below DESTDIR, as a packager does, so the node's own state
  // directory is left alone.
  std::string stage = dir / "stage";
  std::string prefix = stage + "/usr";
  RunResult install = runProgram(QUILLOX_CMAKE, {"--install", QUILLOX_BUILD_DIR, "--prefix", "/usr"}, dir.path,
                                 RunSetup{{"DESTDIR=" + stage}, ""});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  for (const char* file :
       {"bin/quillox", "bin/quillox-area", "share/man/man1/quillox.1.gz", "share/man/man1/quillox-area.1.gz",
        "share/doc/quillox/examples/quillox.cfg", "share/doc/quillox/copyright"})
    EXPECT_TRUE(fileExists(prefix + "/" + file)) << file;
  // The manuals (installed gzipped) carry the version the programs print.
  std::string manual = readFile(std::string(QUILLOX_BUILD_DIR) + "/man/quillox.1");
  EXPECT_NE(manual.find("Prints \"quillox 1.0\"."), std::string::npos);
  EXPECT_EQ(manual.find("@PROJECT_"), std::string::npos) << "a placeholder was left in the manual";
  // The node's MSGID sequencer: root's directory, a file every user may use.
  std::string state = stage + "/var/lib/quillox";
  struct stat st;
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((state + "/msgid-serial").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  // A value a little behind the MSGID clock (milliseconds since 1970 / 25,
  // modulo 2^32), as a node's file holds it between posts.
  char serial[16];
  uint64_t now = uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  std::snprintf(serial, sizeof serial, "%08x\n", unsigned(uint32_t(now / 25u) - 1000u));
  writeFile(state + "/msgid-serial", serial);
  install = runProgram(QUILLOX_CMAKE, {"--install", QUILLOX_BUILD_DIR, "--prefix", "/usr"}, dir.path,
                       RunSetup{{"DESTDIR=" + stage}, ""});
  ASSERT_EQ(install.exitCode, 0) << install.err;
  EXPECT_EQ(readFile(state + "/msgid-serial"), serial);  // a reinstall keeps the sequence

  // The installed pair, configured from ~/.config with the example file.
  std::string area = dir / "fido/squish/news";  // create makes the parents
  RunResult created = runProgram(prefix + "/bin/quillox-area", {"create", "$" + area});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  std::string example = readFile(prefix + "/share/doc/quillox/examples/quillox.cfg");
  std::string config = dir / "home/.config/quillox/quillox.cfg";
  makeDirs(dir / "home/.config/quillox");
  writeFile(config, std::regex_replace(example, std::regex("\nArea: [^\n]*"), "\nArea: $" + area));
  writeFile(dir / "news.txt", "Hello from the installed program\n");
  RunSetup setup{{"HOME=" + (dir / "home"), "XDG_CONFIG_HOME", "QUILLOX_CONFIG", "QUILLOX_STATE_DIR=" + state}, ""};
  RunResult r = runProgram(prefix + "/bin/quillox", {"-Tnews.txt"}, dir.path, setup);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");  // the example configuration holds nothing to warn about
  EXPECT_NE(r.out.find(readingConfigLine(config)), std::string::npos) << r.out;
  std::vector<StoredMessage> messages = post::readArea(area, kAreaTypeSquish);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(messages[0].header.fromName, "Sysop");
  EXPECT_NE(readFile(state + "/msgid-serial"), "12345678\n");  // the post drew from the node's file
}

// An install into a prefix of the user's own (no DESTDIR): the node's state
// comes with it below the prefix, the install names the file, and the
// installed program draws from it with nothing set in its environment. Where
// the directory cannot be made, the install says how and still succeeds.
TEST(UnixNodeTest, InstallIntoAnyPrefixBringsItsOwnSequencer) {
  ScratchDir dir;
  std::string prefix = dir / "fido";
  std::string serial = prefix + "/var/lib/quillox/msgid-serial";
  RunResult install = runProgram(QUILLOX_CMAKE, {"--install", QUILLOX_BUILD_DIR, "--prefix", prefix}, dir.path,
                                 RunSetup{{"DESTDIR"}, ""});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  EXPECT_NE(install.out.find("Installing: " + serial + " (the MSGID sequencer)"), std::string::npos) << install.out;
  EXPECT_EQ(install.err, "");
  writeFile(serial, "12345678\n");

  std::string area = dir / "news";
  ASSERT_EQ(runProgram(prefix + "/bin/quillox-area", {"create", area}).exitCode, 0);
  writeFile(dir / "news.txt", "Hello\n");
  writeFile(dir / "node.cfg", kConfig);
  RunSetup clean{{"HOME=" + (dir / "home"), "XDG_CONFIG_HOME", "QUILLOX_CONFIG", "QUILLOX_STATE_DIR"}, ""};
  RunResult r = runProgram(prefix + "/bin/quillox", {"-Tnews.txt", "-Cnode.cfg", "-M" + area}, dir.path, clean);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(readFile(serial), "12345678\n");  // the post drew from the prefix's file

  // A file where the directory should go: the install tells how to make it.
  std::string blocked = dir / "blocked";
  makeDirs(blocked);
  writeFile(blocked + "/var", "");
  install = runProgram(QUILLOX_CMAKE, {"--install", QUILLOX_BUILD_DIR, "--prefix", blocked}, dir.path,
                       RunSetup{{"DESTDIR"}, ""});
  EXPECT_EQ(install.exitCode, 0) << install.err;
  EXPECT_TRUE(fileExists(blocked + "/bin/quillox"));
  EXPECT_NE(install.err.find("mkdir -p " + blocked + "/var/lib/quillox"), std::string::npos) << install.err;
  EXPECT_NE(install.err.find("was not made"), std::string::npos) << install.err;
}

TEST(UnixNodeTest, ConfigurationSearchOrderFirstFoundWins) {
  ScratchDir dir;
  // A copy of the program, so that a file can stand beside it.
  makeDirs(dir / "bin");
  fs::copy_file(quilloxBinary(), dir / "bin/quillox");
  const std::string program = dir / "bin/quillox";
  const std::string named = dir / "named.cfg", beside = dir / "bin/Quillox.Cfg", xdg = dir / "xdg/quillox/quillox.cfg",
                    home = dir / "home/.config/quillox/quillox.cfg", option = dir / "option.cfg";
  makeDirs(dir / "xdg/quillox");
  makeDirs(dir / "home/.config/quillox");
  for (const std::string& path : {named, beside, xdg, home, option}) writeFile(path, kConfig);

  const std::string env = "QUILLOX_CONFIG=" + named, xdgEnv = "XDG_CONFIG_HOME=" + (dir / "xdg"),
                    homeEnv = "HOME=" + (dir / "home");
  struct Step {
    std::vector<std::string> env;
    std::string removeFirst;
    std::vector<std::string> extraArgs;
    std::string expected;
  };
  const std::string etc = fileExists("/etc/quillox.cfg") ? "/etc/quillox.cfg" : "";
  const Step steps[] = {
      {{env, xdgEnv, homeEnv}, "", {"-C" + option}, option},
      {{env, xdgEnv, homeEnv}, "", {}, named},
      {{"QUILLOX_CONFIG", xdgEnv, homeEnv}, "", {}, beside},
      {{"QUILLOX_CONFIG", xdgEnv, homeEnv}, beside, {}, xdg},
      {{"QUILLOX_CONFIG", "XDG_CONFIG_HOME", homeEnv}, "", {}, home},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.expected);
    if (!step.removeFirst.empty()) {
      EXPECT_TRUE(removeFile(step.removeFirst).ok());
    }
    std::vector<std::string> args = {"-Tmissing.txt"};
    args.insert(args.end(), step.extraArgs.begin(), step.extraArgs.end());
    RunResult r = runProgram(program, args, dir.path, RunSetup{step.env, ""});
    EXPECT_EQ(r.exitCode, 3);  // the text is missing: the configuration was read first
    EXPECT_NE(r.out.find(readingConfigLine(step.expected)), std::string::npos) << r.out;
  }
  // $QUILLOX_CONFIG names a file as -C does: a missing one is no reason to
  // post with whatever else is found.
  RunResult named404 =
      runProgram(program, {"-Tmissing.txt"}, dir.path,
                 RunSetup{{"QUILLOX_CONFIG=" + (dir / "missing.cfg"), "XDG_CONFIG_HOME=", homeEnv}, ""});
  EXPECT_EQ(named404.exitCode, 3);
  EXPECT_NE(named404.out.find("Reading \"" + dir / "missing.cfg" +
                              "\" (Not found)\n\nError; Configuration file not found!\n\n"),
            std::string::npos)
      << named404.out;
  EXPECT_EQ(named404.err, "quillox: " + dir / "missing.cfg" + ": No such file or directory\n");
  // Nothing found: /etc/quillox.cfg when the machine has one, else the usual
  // place, not found, and standard error lists where it looked.
  EXPECT_TRUE(removeFile(home).ok());
  RunResult r =
      runProgram(program, {"-Tmissing.txt"}, dir.path, RunSetup{{"QUILLOX_CONFIG", "XDG_CONFIG_HOME", homeEnv}, ""});
  std::string expected = etc.empty() ? "Reading \"" + beside + "\" (Not found)\n" : readingConfigLine(etc);
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  if (etc.empty()) {
    EXPECT_EQ(r.err.rfind(
                  "quillox: no configuration file found; searched " + beside + ", " + home + ", /etc/quillox.cfg\n", 0),
              0u)
        << r.err;
  }
}

TEST(UnixNodeTest, StandardInputAndTextsWithoutHead) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;      // standard input
    std::string fileBytes;  // text.txt
    const char* subject;
    std::string text;  // stored text before the trailer
  };
  const Case cases[] = {
      {"head read from standard input", {"-T-"}, "Subj: From a pipe\n\nHello\n", "", "From a pipe", "Hello\r"},
      {"-B: a report line that looks like a control line",
       {"-T-", "-B"},
       "Netmail: 12 messages routed\nSubj: none\n",
       "",
       "Automated Posting",
       "Netmail: 12 messages routed\rSubj: none\r"},
      {"a blank first line does the same",
       {"-Ttext.txt"},
       "",
       "\nNetmail: 12 messages routed\n",
       "Automated Posting",
       "Netmail: 12 messages routed\r"},
      {"-T- with -K deletes nothing", {"-T-", "-K"}, "Hello\n", "", "Automated Posting", "Hello\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    makeDirs(dir / "echo");
    writeFile(dir / "quillox.cfg", kConfig);
    writeFile(dir / "-", "a file that happens to be called -");
    if (!c.fileBytes.empty()) writeFile(dir / "text.txt", c.fileBytes);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-Cquillox.cfg", "-Mecho"});
    RunResult r = runProgram(quilloxBinary(), args, dir.path, RunSetup{{}, c.input});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<StoredMessage> messages = post::readArea(dir / "echo", kAreaTypeMsgDir | kAreaTypeEchomail);
    ASSERT_EQ(messages.size(), 1u);  // echomail: a "Netmail:" line in the body is text
    EXPECT_STREQ(messages[0].header.subject, c.subject);
    EXPECT_EQ(messages[0].text.substr(0, c.text.size()), c.text);
    EXPECT_NE(messages[0].text.find("\r--- Quillox/2 1.0/32\r"), std::string::npos);
    EXPECT_TRUE(fileExists(dir / "-"));
  }
}

TEST(UnixNodeTest, DryRunShowsThePlanAndWritesNothing) {
  ScratchDir dir;
  post::makeSquishArea(dir / "news");
  std::string before = readFile(dir / "news.sqd") + readFile(dir / "news.sqi");
  writeFile(dir / "quillox.cfg", kConfig + "LogFile: " + (dir / "run.log") + "\nTag: LOCAL.NEWS\nTossLog: " +
                                     (dir / "echotoss.log") + "\nFlag: " + (dir / "scan.flag") + "\n");
  std::vector<std::string> body = post::numberedLines(120, 74);
  writeFile(dir / "news.txt", "Subj: Monthly news\n\n" + post::joinLines(body, "\n"));

  RunResult r = runProgram(quilloxBinary(), {"-Tnews.txt", "-Cquillox.cfg", "-M$news", "-S4", "-D", "-K"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir / "news.sqd") + readFile(dir / "news.sqi"), before);
  EXPECT_TRUE(fileExists(dir / "news.txt"));
  for (const char* file : {"run.log", "echotoss.log", "scan.flag"}) EXPECT_FALSE(fileExists(dir / file)) << file;
  EXPECT_EQ(r.out.find("Writing"), std::string::npos);
  EXPECT_EQ(r.out.find("Done!"), std::string::npos);

  // The table: one row per part; its lines add up to the text.
  std::vector<std::string> lines = linesOf(r.out);
  auto header = std::find(lines.begin(), lines.end(), " Part  Lines   Bytes  Subject");
  ASSERT_NE(header, lines.end()) << r.out;
  EXPECT_NE(r.out.find("Dry run: nothing is written to \"$news\"\n"), std::string::npos);
  int totalLines = 0;
  for (int part = 1; part <= 3; part++) {
    const std::string& row = *(header + part);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(row, m, std::regex(R"( (\d)/3 +(\d+) +(\d+)  \(#(\d) / 3\) Monthly news)"))) << row;
    EXPECT_EQ(m[1], std::to_string(part));
    EXPECT_EQ(m[4], std::to_string(part));
    EXPECT_LE(std::stoi(m[3]), 4096 - 250);
    totalLines += std::stoi(m[2]);
  }
  EXPECT_EQ(totalLines, 120);
  EXPECT_NE(r.out.find("Control lines of part 1:\n  ^AMSGID: 2:240/5 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ^ASPLIT: "), std::string::npos);
  EXPECT_NE(r.out.find("Trailer of part 1:\n  --- Quillox/2 1.0/32\n   * Origin: Test system (2:240/5)\n"
                       "  SEEN-BY: 240/5\n"),
            std::string::npos)
      << r.out;
}

// What a sysop needs to catch a wrong post, shown by -D: names with
// addresses, the netmail routing lines, the tag, the packet's ends and
// whether it carries a password, and every warning about the input. -Q
// does not hide a dry run.
TEST(UnixNodeTest, DryRunShowsAddressingAndWarningsEvenWhenQuiet) {
  ScratchDir dir;
  makeDirs(dir / "inbound");
  writeFile(dir / "q.cfg", "Address: 2:240/5.7\nPacketTo: 2:240/1\nPacketPassword: PW\nOrgin: Typo BBS\n");
  writeFile(dir / "news.txt", "Tag: LOCAL.NEWS\nFrom: Robot\n\nHello\n");
  RunResult r =
      runProgram(quilloxBinary(), {"-Cq.cfg", "-Tnews.txt", "-M@inbound", "-D", "-Q", "-N2:240/1.3"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("From:     Robot, 2:240/5.7\n"
                       "To:       All, 2:240/1.3 (netmail)\n"
                       "Netmail:  INTL 2:240/1 2:240/5, FMPT 7, TOPT 3\n"
                       "Echo tag: LOCAL.NEWS\n"
                       "Attributes: Local\n"
                       "Packet:   from 2:240/5.7 to 2:240/1, password set\n"
                       "Warnings:\n"
                       "  q.cfg:4: unknown keyword \"Orgin:\"; line ignored\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "quillox: q.cfg:4: unknown keyword \"Orgin:\"; line ignored\n");
  EXPECT_TRUE(fs::is_empty(dir / "inbound"));  // nothing written
}

TEST(UnixNodeTest, QuietRunsShowOnlyFailures) {
  ScratchDir dir;
  makeDirs(dir / "echo");
  writeFile(dir / "news.txt", "Hello\n");
  writeFile(dir / "q.cfg", "");  // found, so standard error holds no search list
  RunResult ok = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tnews.txt", "-A2:240/5", "-Mecho", "-Q"}, dir.path);
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, "");
  EXPECT_EQ(ok.err, "");
  EXPECT_EQ(post::readArea(dir / "echo", kAreaTypeMsgDir | kAreaTypeEchomail).size(), 1u);

  RunResult failed = runProgram(quilloxBinary(), {"-q", "-Cq.cfg", "-Tnews.txt", "-Mecho"}, dir.path);
  EXPECT_EQ(failed.exitCode, 4);
  EXPECT_EQ(failed.out, "\nError; No address set!\n\n");
  EXPECT_EQ(failed.err.rfind("quillox: no own address", 0), 0u) << failed.err;
}

// Quiet is more than output thrown away: a many-part post makes no write to
// standard output at all (the progress counter alone would be one per part).
TEST(UnixNodeTest, QuietRunMakesNoWriteToStandardOutput) {
  const std::string strace = "/usr/bin/strace";
  if (access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "needs strace";
  ScratchDir dir;
  makeDirs(dir / "echo");
  writeFile(dir / "news.txt", post::joinLines(post::numberedLines(40, 70), "\n"));  // parts at -S1
  std::vector<std::string> args = {
      "-f",        "-qq",    "-e", "trace=write,writev,pwrite64", "-o", "trace.txt", quilloxBinary(), "-Tnews.txt",
      "-A2:240/5", "-Mecho", "-S1"};
  // LeakSanitizer cannot run under ptrace; the sanitizer build still checks the writes.
  const RunSetup traced{{"ASAN_OPTIONS=detect_leaks=0"}, ""};
  RunResult loud = runProgram(strace, args, dir.path, traced);
  ASSERT_EQ(loud.exitCode, 0) << loud.err;
  std::string trace = readFile(dir / "trace.txt");
  ASSERT_NE(trace.find("write(1, "), std::string::npos) << "strace shows no console writes:\n" << trace;

  args.push_back("-Q");
  RunResult quiet = runProgram(strace, args, dir.path, traced);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  trace = readFile(dir / "trace.txt");
  EXPECT_EQ(trace.find("write(1, "), std::string::npos) << trace;
  EXPECT_EQ(trace.find("writev(1, "), std::string::npos) << trace;
  EXPECT_GT(post::readArea(dir / "echo", kAreaTypeMsgDir | kAreaTypeEchomail).size(), 4u);
}

TEST(UnixNodeTest, RunLogHasOneLinePerRunWithNumbersAndSerials) {
  ScratchDir dir;
  post::makeSquishArea(dir / "news");
  makeDirs(dir / "echo");
  std::string log = dir / "log/quillox.log";
  makeDirs(dir / "log");
  writeFile(dir / "quillox.cfg", kConfig + "LogFile: " + log + "\n");
  writeFile(dir / "news.txt", post::joinLines(post::numberedLines(40, 70), "\n"));  // two parts at -S2
  const std::vector<std::vector<std::string>> runs = {
      {"-M$news", "-S2"}, {"-M$news", "-S2"}, {"-Mecho", "-S0"}, {"-Mnowhere"}};
  for (const auto& area : runs) {
    std::vector<std::string> args = {"-Tnews.txt", "-Cquillox.cfg"};
    args.insert(args.end(), area.begin(), area.end());
    runProgram(quilloxBinary(), args, dir.path);
  }
  std::vector<std::string> lines = linesOf(readFile(log));
  ASSERT_EQ(lines.size(), 4u) << readFile(log);
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d quillox\[\d+\]: )";
  std::vector<StoredMessage> stored = post::readArea(dir / "news", kAreaTypeSquish);
  ASSERT_EQ(stored.size(), 4u);
  auto serial = [&](size_t i) { return post::controlValue(stored[i], "MSGID").substr(8); };
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(stamp + R"(posted 2 part\(s\) to \$news: #1 )" + serial(0) + ", #2 " + serial(1))))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(stamp + R"(posted 2 part\(s\) to \$news: #3 )" + serial(2) + ", #4 " + serial(3))))
      << lines[1];
  // A *.MSG directory starts at 2.msg.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + R"(posted 1 part\(s\) to echo: #2 [0-9a-f]{8})")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex(stamp + R"(failed with exit code 6 \(nowhere\): Error; Message base open failed! .*)")))
      << lines[3];
}

TEST(UnixNodeTest, LockHeldByAnotherProgram) {
  ScratchDir dir;
  post::makeSquishArea(dir / "news");
  writeFile(dir / "news.txt", "Hello\n");
  File holder;
  ASSERT_TRUE(openFile(dir / "news.sqd", kOpenWrite, &holder).ok());
  ASSERT_TRUE(lockFirstByte(holder, 0).ok());
  std::string before = readFile(dir / "news.sqd") + readFile(dir / "news.sqi");
  // LockWait: 0 fails at once; a longer wait says after the first second why it waits.
  const std::pair<int, std::string> cases[] = {
      {0, ""},
      {2, "quillox: $news: locked by another program; waiting up to 2 s\n"},
  };
  for (const auto& [wait, notice] : cases) {
    writeFile(dir / "quillox.cfg", kConfig + "LockWait: " + std::to_string(wait) + "\n");
    RunResult r = runProgram(quilloxBinary(), {"-Tnews.txt", "-Cquillox.cfg", "-M$news"}, dir.path);
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_EQ(r.err, notice + "quillox: news.sqd: locked by another program for " + std::to_string(wait) + " s\n");
    EXPECT_NE(r.out.find("Error; Message base is locked by another program!"), std::string::npos);
  }
  EXPECT_TRUE(closeFile(&holder).ok());
  EXPECT_EQ(readFile(dir / "news.sqd") + readFile(dir / "news.sqi"), before);
}

TEST(UnixNodeTest, TosserIsToldOnlyAfterTheWholePost) {
  struct Case {
    const char* name;
    std::string extraConfig;
    std::vector<std::string> args;
    int exitCode;
    std::string tossLog;  // afterwards; it held "OTHER.AREA\n"
    bool flag;
    std::string err;  // "" or the start of the warning
    size_t messages;
  };
  const Case cases[] = {
      {"echomail: tag appended, flag made",
       "Tag: LOCAL.NEWS\n",
       {"-Mecho"},
       0,
       "OTHER.AREA\nLOCAL.NEWS\n",
       true,
       "",
       1},
      {"failed post: nobody told", "Tag: LOCAL.NEWS\n", {"-Mnowhere"}, 6, "OTHER.AREA\n", false, "quillox: nowhere", 0},
      {"netmail: no tag, flag made", "Tag: LOCAL.NEWS\n", {"-Mecho", "-N2:240/1"}, 0, "OTHER.AREA\n", true, "", 1},
      {"no tag for a toss log: warning", "", {"-Mecho"}, 7, "OTHER.AREA\n", true, "quillox: ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    makeDirs(dir / "echo");
    writeFile(dir / "echotoss.log", "OTHER.AREA\n");
    writeFile(dir / "quillox.cfg",
              kConfig + c.extraConfig + "TossLog: " + (dir / "echotoss.log") + "\nFlag: " + (dir / "scan.flag") + "\n");
    writeFile(dir / "news.txt", "Hello\n");
    std::vector<std::string> args = {"-Tnews.txt", "-Cquillox.cfg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runProgram(quilloxBinary(), args, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(readFile(dir / "echotoss.log"), c.tossLog);
    EXPECT_EQ(fileExists(dir / "scan.flag"), c.flag);
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
    if (c.exitCode == 7) {
      EXPECT_NE(r.out.find("\nDone!\n"), std::string::npos);  // the post stands
    }
    if (c.messages) {
      int type = c.args.size() > 1 ? kAreaTypeMsgDir : kAreaTypeMsgDir | kAreaTypeEchomail;
      EXPECT_EQ(post::readArea(dir / "echo", type).size(), c.messages);
    }
  }
}

// Like every file a run opens, the log, toss log and flag must be regular
// files or not yet exist: a missing directory or a FIFO (which would hang the
// run after the post, its text already deleted) is a follow-up failure.
TEST(UnixNodeTest, TossLogOrFlagThatCannotBeWrittenIsAWarningAndExitSeven) {
  for (bool fifo : {false, true}) {
    for (const char* key : {"TossLog", "Flag", "LogFile"}) {
      SCOPED_TRACE(std::string(key) + (fifo ? " FIFO" : " missing directory"));
      ScratchDir dir;
      makeDirs(dir / "echo");
      std::string unwritable = fifo ? dir / "fifo" : dir / "no/such/dir/file";
      if (fifo) {
        ASSERT_EQ(mkfifo(unwritable.c_str(), 0600), 0);
      }
      writeFile(dir / "quillox.cfg", kConfig + "Tag: LOCAL.NEWS\n" + key + ": " + unwritable + "\n");
      writeFile(dir / "news.txt", "Hello\n");
      RunResult r = runProgram(quilloxBinary(), {"-Tnews.txt", "-Cquillox.cfg", "-Mecho", "-K"}, dir.path);
      EXPECT_EQ(r.exitCode, 7);
      EXPECT_EQ(r.err,
                "quillox: " + unwritable +
                    (fifo ? ": cannot be written: a FIFO, not a regular file\n" : ": No such file or directory\n"));
      EXPECT_NE(r.out.find("\nDone!\n"), std::string::npos);
      EXPECT_FALSE(fileExists(dir / "news.txt"));  // posted: -K holds
      EXPECT_EQ(post::readArea(dir / "echo", kAreaTypeMsgDir | kAreaTypeEchomail).size(), 1u);
    }
  }
}

TEST(UnixNodeTest, CharsetLevelAndTimeZoneLines) {
  struct Case {
    std::string charset;
    bool tzUtc;
    const char* zone;
    const char* chrs;
    const char* tzutc;  // "" when absent
  };
  const Case cases[] = {
      {"UTF-8", true, "CET-1", "UTF-8 4", "0100"},  // FTS-4008: no plus sign
      {"LATIN-1", true, "EST5", "LATIN-1 2", "-0500"},
      {"UTF-8", false, "CET-1", "UTF-8 4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chrs);
    ScratchDir dir;
    makeDirs(dir / "echo");
    writeFile(dir / "quillox.cfg", kConfig + (c.tzUtc ? "TzUtc: yes\n" : ""));
    writeFile(dir / "news.txt", "Hello\n");
    RunResult r = runProgram(quilloxBinary(), {"-Tnews.txt", "-Cquillox.cfg", "-Mecho", "-R" + c.charset}, dir.path,
                             RunSetup{{std::string("TZ=") + c.zone}, ""});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<StoredMessage> messages = post::readArea(dir / "echo", kAreaTypeMsgDir | kAreaTypeEchomail);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(post::controlValue(messages[0], "CHRS"), c.chrs);
    EXPECT_EQ(post::controlValue(messages[0], "TZUTC"), c.tzutc);
  }
}

}  // namespace
