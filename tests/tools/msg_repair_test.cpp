// quillox-area repair on *.MSG directories, judged by a reader of our own
// here: every message file a reader can read (a regular file named N.msg
// that holds the 190-byte header) is there afterwards with the same bytes;
// files too short to read are moved aside to N.msg.bad without replacing
// anything, their bytes kept; other programs' files are left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The message files a reader can read, by name.
std::map<std::string, std::string> readableMessages(const std::string& dir) {
  static const std::regex messageName("[1-9][0-9]*\\.[mM][sS][gG]");
  std::map<std::string, std::string> readable;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!std::regex_match(name, messageName) || e.is_symlink() || !e.is_regular_file()) continue;
    std::string bytes = readFile(e.path().string());
    if (bytes.size() >= 190) readable[name] = bytes;
  }
  return readable;
}

// Every regular file that is not a symbolic link, by name.
std::map<std::string, std::string> plainFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (!e.is_symlink() && e.is_regular_file()) files[e.path().filename().string()] = readFile(e.path().string());
  return files;
}

std::string message(const std::string& text) { return std::string(190, '\0') + text + '\0'; }

void makeOld(const std::string& path) {
  struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(utime(path.c_str(), &old), 0);
}

TEST(MsgRepair, ReadableMessagesStayShortOnesMoveAside) {
  struct Case {
    const char* name;
    std::function<void(const std::string& m)> make;
    std::map<std::string, std::string> moved;  // old name -> new name
    std::vector<std::string> removed;
    int exitCode;
  } cases[] = {
      {"empty and short files beside readable ones",
       [](const std::string& m) {
         writeFile(m + "/2.msg", "");
         writeFile(m + "/3.msg", std::string(189, 'x'));
         writeFile(m + "/4.msg", message("a message"));
         writeFile(m + "/10.msg", message("another"));
       },
       {{"2.msg", "2.msg.bad"}, {"3.msg", "3.msg.bad"}},
       {},
       0},
      {"aside names taken: the next free one",
       [](const std::string& m) {
         writeFile(m + "/2.msg", "xy");
         writeFile(m + "/2.msg.bad", "an older one");
         writeFile(m + "/2.msg.bad.2", "and another");
       },
       {{"2.msg", "2.msg.bad.3"}},
       {},
       0},
      {"upper case, the high-water file, a readable file check dislikes",
       [](const std::string& m) {
         writeFile(m + "/9.MSG", "");
         writeFile(m + "/1.msg", "hw");
         writeFile(m + "/5.msg", std::string(190, 'x'));  // no NUL anywhere: readable, damaged
       },
       {{"9.MSG", "9.MSG.bad"}, {"1.msg", "1.msg.bad"}},
       {},
       3},
      {"temporary files: an old one goes, a new one stays",
       [](const std::string& m) {
         writeFile(m + "/quillox-1.tmp", "killed");
         makeOld(m + "/quillox-1.tmp");
         writeFile(m + "/quillox-2.tmp", "being written");
         writeFile(m + "/2.msg", message("kept"));
       },
       {},
       {"quillox-1.tmp"},
       0},
      {"other programs' files are left alone",
       [](const std::string& m) {
         writeFile(m + "/../outside", "short");
         ASSERT_EQ(symlink("../outside", (m + "/6.msg").c_str()), 0);
         ASSERT_EQ(mkfifo((m + "/7.msg").c_str(), 0644), 0);
         writeFile(m + "/08.msg", "short, but no message name");
         writeFile(m + "/2.msg", message("kept"));
       },
       {},
       {},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string m = dir / "m";
    makeDirs(m);
    c.make(m);
    std::map<std::string, std::string> readable = readableMessages(m), files = plainFiles(m);

    RunResult dry = runProgram(quilloxAreaBinary(), {"--dry-run", "repair", "m"}, dir.path);
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(plainFiles(m), files);

    RunResult r = runProgram(quilloxAreaBinary(), {"repair", "m"}, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    std::map<std::string, std::string> after = plainFiles(m), expected = files;
    for (const auto& [from, to] : c.moved) {
      EXPECT_NE(r.out.find("moved " + from + " aside to " + to + ": "), std::string::npos) << r.out;
      EXPECT_NE(dry.out.find("would move " + from + " aside to " + to + ": "), std::string::npos) << dry.out;
      expected[to] = expected[from];
      expected.erase(from);
    }
    for (const std::string& name : c.removed) expected.erase(name);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(readableMessages(m), readable);
    RunResult again = runProgram(quilloxAreaBinary(), {"repair", "m"}, dir.path);
    EXPECT_EQ(again.out.find(" aside to "), std::string::npos) << again.out;
  }
}

// A number moved aside stays taken: a scanner may have passed it already and
// would never export a new message given that number.
TEST(MsgRepair, NumberMovedAsideIsNotGivenAgain) {
  ScratchDir dir;
  makeDirs(dir / "m");
  writeFile(dir / "m/2.msg", message("kept"));
  writeFile(dir / "m/3.msg", "");
  ASSERT_EQ(runProgram(quilloxAreaBinary(), {"repair", "m"}, dir.path).exitCode, 0);
  writeFile(dir / "t.txt", "Subj: after the repair\r\n\r\nbody\r\n");
  RunResult post = runProgram(quilloxBinary(), {"-Tt.txt", "-Mm", "-A2:240/5", "-Q"}, dir.path);
  ASSERT_EQ(post.exitCode, 0) << post.err;
  EXPECT_FALSE(fileExists(dir / "m/3.msg"));
  EXPECT_TRUE(fileExists(dir / "m/4.msg"));
}

}  // namespace
