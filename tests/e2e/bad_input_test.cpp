// Bad input never mis-posts: the built quillox is run in a scratch directory
// with a Squish area holding one message, and every case must end with its
// exit code and message, a reason on standard error, and the area's bytes
// exactly as before. Hostile files (FIFO, /dev/zero, a directory) must be
// refused at once, never read forever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

namespace {

const std::string kAddressForms = " is no address (zone:net/node.point, each 0 to 65535)\n";
const std::string kHelpEnd = "\t --version   Program version\n\n";

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Paths of one case's own area, configuration and text, under root.
struct BadInputTest : ::testing::Test {
  ScratchDir dir;
  std::string root, area, cfg, text;

  void SetUp() override { prepare(dir.path); }

  // A Squish area holding one message, a configuration with an address, a
  // text with a head, and bare.cfg without an address.
  void prepare(const std::string& folder) {
    root = folder;
    makeDirs(root);
    area = "$" + root + "/echo";
    cfg = root + "/q.cfg";
    text = root + "/news.txt";
    ASSERT_EQ(runProgram(quilloxAreaBinary(), {"create", area}).exitCode, 0);
    writeFile(cfg, "Address: 2:240/5\nOrigin: Test system\n");
    writeFile(root + "/bare.cfg", "Origin: Test system\n");
    writeFile(text, "Subj: News\n\nHello\n");
    ASSERT_EQ(run({}).exitCode, 0);
    writeFile(text, "Subj: News\n\nHello\n");
  }

  // -C and -T as prepared unless args names its own; -M always.
  RunResult run(std::vector<std::string> args) {
    bool hasC = false, hasT = false;
    for (const std::string& a : args) {
      hasC = hasC || a.rfind("-C", 0) == 0;
      hasT = hasT || a.rfind("-T", 0) == 0;
    }
    if (!hasC) args.push_back("-C" + cfg);
    if (!hasT) args.push_back("-T" + text);
    args.push_back("-M" + area);
    return runProgram(quilloxBinary(), args, root);
  }
  std::string at(const std::string& name) const { return root + "/" + name; }
  std::string areaBytes() { return readFile(at("echo.sqd")) + readFile(at("echo.sqi")); }
};

struct BadInput {
  const char* what;
  std::function<std::vector<std::string>(BadInputTest&)> arrange;  // files, then the arguments
  int exitCode;
  std::string message;                               // the end of standard output
  std::function<std::string(BadInputTest&)> reason;  // standard error, whole
};

const std::string kInvalid = "\nError; Invalid address!\n\n";
const std::string kConfig = "\nError; Configuration file not found!\n\n";
const std::string kText = "\nError; Text file not found!\n\n";
const std::string kBadValue = "\nError; Invalid control line value!\n\n";

std::vector<BadInput> badInputs() {
  using T = BadInputTest;
  auto args = [](std::vector<std::string> a) { return [a](T&) { return a; }; };
  auto optionReason = [](std::string option, std::string value) {
    return [=](T&) { return "quillox: " + option + " \"" + value + "\"" + kAddressForms; };
  };
  return {
      {"-A without digits", args({"-Axyz"}), 4, kInvalid, optionReason("-A", "xyz")},
      {"-A empty", args({"-A"}), 4, kInvalid, optionReason("-A", "")},
      {"-A separators only", args({"-A:/."}), 4, kInvalid, optionReason("-A", ":/.")},
      {"-A with signs", args({"-A-1:-1/-1"}), 4, kInvalid, optionReason("-A", "-1:-1/-1")},
      {"-A beyond 65535", args({"-A99999:99999/99999"}), 4, kInvalid, optionReason("-A", "99999:99999/99999")},
      {"-N without digits", args({"-Nfoo"}), 4, kInvalid, optionReason("-N", "foo")},
      {"report line read as Netmail:",
       [](T& t) {
         writeFile(t.text, "Netmail: 12 messages routed this week\nAll quiet.\n");
         return std::vector<std::string>{};
       },
       4, kInvalid,
       [](T& t) {
         return "quillox: " + t.text + ":1: Netmail: line \"12 messages routed this week\"" + kAddressForms;
       }},
      {"Address: with text after it in the configuration file",
       [](T& t) {
         writeFile(t.cfg, "Address: 2:240/5 and 2:240/6\n");
         return std::vector<std::string>{};
       },
       4, kInvalid,
       [](T& t) { return "quillox: " + t.cfg + ":1: Address: line \"2:240/5 and 2:240/6\"" + kAddressForms; }},
      {"PacketTo: with zone 0",
       [](T& t) {
         writeFile(t.cfg, "PacketTo: 240/1\nAddress: 2:240/5\n");
         return std::vector<std::string>{};
       },
       4, kInvalid,
       [](T&) {
         return std::string(
             "quillox: packet address (PacketTo:) 0:240/1.0 has zone 0; give the zone or an own "
             "address with one before it\n");
       }},
      // Values of the keywords added for a Unix node are taken as written or not at all.
      {"LockWait: not a number",
       [](T& t) {
         writeFile(t.cfg, "Address: 2:240/5\nLockWait: abc\n");
         return std::vector<std::string>{};
       },
       4, kBadValue,
       [](T& t) {
         return "quillox: " + t.cfg +
                ":2: LockWait: line \"abc\" is not whole seconds from 0 to 3600, in decimal digits\n";
       }},
      {"TzUtc: neither yes nor no",
       [](T& t) {
         writeFile(t.cfg, "Address: 2:240/5\n; a comment\nTzUtc: ja\n");
         return std::vector<std::string>{};
       },
       4, kBadValue, [](T& t) { return "quillox: " + t.cfg + ":3: TzUtc: line \"ja\" is not yes or no\n"; }},
      {"Tag: with a blank in the text head",
       [](T& t) {
         writeFile(t.text, "Subj: News\nTag: LOCAL NEWS\n\nHello\n");
         return std::vector<std::string>{};
       },
       4, kBadValue,
       [](T& t) {
         return "quillox: " + t.text +
                ":2: Tag: line \"LOCAL NEWS\" is not an echo tag: 1 to 71 printable ASCII "
                "characters, no blank, \":\", \"/\" or \"\\\"\n";
       }},
      {"own address without zone",
       [](T& t) {
         return std::vector<std::string>{"-C" + t.at("bare.cfg"), "-A240/5"};
       },
       4, kInvalid, [](T&) { return std::string("quillox: own address 0:240/5.0 has zone 0; give the zone\n"); }},
      {"netmail before the own address gives zone 0",
       [](T& t) {
         return std::vector<std::string>{"-C" + t.at("bare.cfg"), "-N240/1", "-A2:240/5"};
       },
       4, kInvalid,
       [](T&) {
         return std::string(
             "quillox: netmail address 0:240/1.0 has zone 0; give the zone or an own address with one before it\n");
       }},
      {"stray path argument", args({"/kill-me-later", "-K"}), 1, kHelpEnd,
       [](T&) { return std::string("quillox: \"/kill-me-later\": not an option (options start with -)\n"); }},
      {"slash option is a path", args({"/text.txt"}), 1, kHelpEnd,
       [](T&) { return std::string("quillox: \"/text.txt\": not an option (options start with -)\n"); }},
      {"text is a FIFO",
       [](T& t) {
         mkfifo((t.at("fifo")).c_str(), 0600);
         return std::vector<std::string>{"-T" + t.at("fifo"), "-K"};
       },
       3, kText, [](T& t) { return "quillox: " + t.at("fifo") + ": cannot be read: a FIFO, not a regular file\n"; }},
      {"text is /dev/zero", args({"-T/dev/zero", "-K"}), 3, kText,
       [](T&) { return std::string("quillox: /dev/zero: cannot be read: a character device, not a regular file\n"); }},
      {"configuration file is a FIFO",
       [](T& t) {
         mkfifo((t.at("cfifo")).c_str(), 0600);
         return std::vector<std::string>{"-C" + t.at("cfifo")};
       },
       3, kConfig, [](T& t) { return "quillox: " + t.at("cfifo") + ": cannot be read: a FIFO, not a regular file\n"; }},
      {"-C names a missing file", [](T& t) { return std::vector<std::string>{"-C" + t.at("q.cgf")}; }, 3, kConfig,
       [](T& t) { return "quillox: " + t.at("q.cgf") + ": No such file or directory\n"; }},
      {"-C names a directory", [](T& t) { return std::vector<std::string>{"-C" + t.root}; }, 3, kConfig,
       [](T& t) { return "quillox: " + t.root + ": cannot be read: a directory, not a regular file\n"; }},
      // The post would delete the one message (max_msg 1) and link its frame
      // to the free chain's end, which is that very message.
      {"damaged base: last_free names the message frame a trim would free",
       [](T& t) {
         std::string sqd = readFile(t.at("echo.sqd"));
         sqd[112] = sqd[116] = 0x00;  // free_frame = last_free = 256, the message
         sqd[113] = sqd[117] = 0x01;
         sqd[124] = 0x01;  // max_msg 1
         writeFile(t.at("echo.sqd"), sqd);
         return std::vector<std::string>{};
       },
       6, "\nError; Message base open failed!\n\n",
       [](T& t) {
         return "quillox: " + t.at("echo.sqd") +
                ": the header says the free chain ends at byte 256, which is not the free frame that ends it; "
                "the base is damaged, nothing was written; to fix it, run: quillox-area repair '$" +
                t.at("echo") + "'\n";
       }},
  };
}

TEST_F(BadInputTest, EachEndsWithItsCodeAndLeavesTheAreaAlone) {
  int n = 0;
  for (const BadInput& c : badInputs()) {
    BadInputTest& t = *this;
    prepare(dir / ("case" + std::to_string(++n)));
    std::vector<std::string> args = c.arrange(t);
    std::string before = t.areaBytes();
    RunResult r = t.run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out << r.err;
    EXPECT_TRUE(endsWith(r.out, c.message)) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find("Writing"), std::string::npos) << c.what;
    EXPECT_EQ(r.err, c.reason(t)) << c.what;
    EXPECT_EQ(t.areaBytes(), before) << c.what;
    EXPECT_TRUE(fileExists(t.text)) << c.what;  // -K deleted nothing
  }
}

// A head and a configuration file written by a Windows editor start with a
// UTF-8 byte-order mark; both are still read as control lines.
TEST_F(BadInputTest, ByteOrderMarkIsSkippedInTextAndConfiguration) {
  writeFile(cfg,
            "\xEF\xBB\xBF"
            "Address: 2:240/7\r\n");
  writeFile(text,
            "\xEF\xBB\xBF"
            "Subj: From Windows\r\n\r\nHello\r\n");
  RunResult r = run({});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ReadBack read = readBack(at("echo"), kAreaTypeSquish);
  ASSERT_EQ(read.messages.size(), 2u);
  const StoredMessage& m = read.messages[1];
  EXPECT_STREQ(m.header.subject, "From Windows");
  EXPECT_EQ(readAddress(m.header.origin).node, 7);
  EXPECT_EQ(m.text.rfind("Hello\r", 0), 0u);
}

// The console is not the product: a reader that goes away early (| head)
// must not stop the post.
TEST_F(BadInputTest, ClosedConsoleDoesNotStopThePost) {
  writeFile(text, "Subj: News\n\n" + std::string(8000, 'x') + "\n");  // several parts
  RunResult r = runProgramWithClosedOutput(quilloxBinary(), {"-C" + cfg, "-T" + text, "-M" + area, "-S1"}, dir.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ReadBack read = readBack(at("echo"), kAreaTypeSquish);
  EXPECT_GT(read.messages.size(), 4u);
  EXPECT_EQ(read.problems, std::vector<std::string>{});
}

}  // namespace
