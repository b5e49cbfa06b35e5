// What a run may do to the node it runs on, through the built binary: a text
// written by someone else shapes only its message, never the node's files.
// One MSGID sequence for the node, whoever runs the post and from whichever
// HOME. Every run works in its own scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/post_support.h"

namespace {

// The reproduction from the field: a text head naming a log, a flag and a
// sequencer. None of them is created; each line is named on standard error.
TEST(NodeSafetyTest, TextHeadCreatesNoFileOfTheNode) {
  ScratchDir dir;
  makeDirs(dir / "msgdir");
  writeFile(dir / "h.txt",
            "Subj: hi\r\nLogFile: evil.log\r\nFlag: evil.flag\r\nSequencer: evil.seq\r\nTossLog: evil.toss\r\n"
            "\r\nbody\r\n");
  writeFile(dir / "q.cfg", "Origin: Test system\nSequencer: " + dir / "msgid-serial" + "\n");
  RunResult r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Th.txt", "-Mmsgdir", "-A2:240/5"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* name : {"evil.log", "evil.flag", "evil.seq", "evil.toss"})
    EXPECT_FALSE(fileExists(dir / name)) << name;
  EXPECT_EQ(r.err,
            "quillox: h.txt:2: LogFile: counts only in the configuration file; line not applied\n"
            "quillox: h.txt:3: Flag: counts only in the configuration file; line not applied\n"
            "quillox: h.txt:4: Sequencer: counts only in the configuration file; line not applied\n"
            "quillox: h.txt:5: TossLog: counts only in the configuration file; line not applied\n");
  std::vector<StoredMessage> messages = post::readArea(dir / "msgdir", kAreaTypeMsgDir | kAreaTypeEchomail);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(messages[0].header.subject, "hi");
  EXPECT_EQ(messages[0].text.substr(0, 5), "body\r");
}

// Two jobs posting the same text with -K, started together, 20 times: each
// text is posted once. The run that comes second finds it gone and ends with
// "Text file not found!", posting nothing.
TEST(NodeSafetyTest, TwoRunsWithKillPostOneTextOnce) {
  ScratchDir dir;
  post::makeSquishArea(dir / "ECHO");
  writeFile(dir / "q.cfg", "Address: 2:240/5\nOrigin: Test system\nSequencer: " + dir / "msgid-serial" + "\n");
  const int kRounds = 20;
  for (int round = 0; round < kRounds; round++) {
    SCOPED_TRACE(round);
    std::string body;
    for (int i = 0; i < 40; i++) body += "Round " + std::to_string(round) + " line " + std::to_string(i) + "\n";
    writeFile(dir / "news.txt", "Subj: News\n\n" + body);
    RunResult results[2];
    std::thread first([&] {
      results[0] = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tnews.txt", "-M$ECHO", "-K"}, dir.path);
    });
    std::thread second([&] {
      results[1] = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tnews.txt", "-M$ECHO", "-K"}, dir.path);
    });
    first.join();
    second.join();
    int posted = 0;
    for (const RunResult& r : results) {
      if (r.exitCode == 0) {
        posted++;
        continue;
      }
      EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
      EXPECT_NE(r.out.find("\nError; Text file not found!\n\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Writing"), std::string::npos);
    }
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(fileExists(dir / "news.txt"));
  }
  EXPECT_EQ(post::readArea(dir / "ECHO", kAreaTypeSquish).size(), size_t(kRounds));
}

uint32_t serialOf(const StoredMessage& m) {
  std::string msgid = post::controlValue(m, "MSGID");
  return uint32_t(std::stoul(msgid.substr(msgid.find(' ') + 1), nullptr, 16));
}

// Root and an unprivileged user, each from two HOMEs (one of them missing),
// post at the same time with default settings: the node's sequencer (in a
// state directory made as the install makes it) keeps every serial apart,
// and no missing HOME is created.
TEST(NodeSafetyTest, TwoUsersAndTwoHomesNeverShareASerial) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run as a second user";
  ScratchDir dir;
  chmod(dir.path.c_str(), 0755);
  makeDirs(dir / "state");  // root's, mode 0755: only the file in it is shared
  chmod((dir / "state").c_str(), 0755);
  writeFile(dir / "state/msgid-serial", "");  // empty and open to all, as the install leaves it
  chmod((dir / "state/msgid-serial").c_str(), 0666);
  makeDirs(dir / "home-root");
  makeDirs(dir / "home-nobody");
  chown((dir / "home-nobody").c_str(), 65534, 65534);
  writeFile(dir / "quillox.cfg", "Address: 2:240/5\nOrigin: Test system\n");
  std::string body;
  for (int i = 0; i < 8; i++) body += std::string(200, char('a' + i)) + "\n";
  writeFile(dir / "news.txt", "Subj: News\n\n" + body);  // three parts at -S1

  struct Poster {
    bool asNobody;
    std::string home;
    std::string area;
  };
  const std::vector<Poster> posters = {
      {false, dir / "home-root", dir / "root-a"},
      {false, dir / "no-such-home", dir / "root-b"},
      {true, dir / "home-nobody", dir / "nobody-a"},
      {true, "/nonexistent/quillox-test-home", dir / "nobody-b"},
  };
  for (const Poster& p : posters) {
    makeDirs(p.area);
    chmod(p.area.c_str(), 0777);
  }
  const int kRounds = 5;
  for (int round = 0; round < kRounds; round++) {
    std::vector<RunResult> results(posters.size());
    std::vector<std::thread> runs;
    for (size_t i = 0; i < posters.size(); i++) {
      runs.emplace_back([&, i] {
        const Poster& p = posters[i];
        std::vector<std::string> args = {"-C" + dir / "quillox.cfg", "-T" + dir / "news.txt", "-M" + p.area, "-S1"};
        if (p.asNobody)
          args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", quilloxBinary()});
        RunSetup setup{{"HOME=" + p.home, "QUILLOX_STATE_DIR=" + dir / "state", "XDG_STATE_HOME"}, ""};
        results[i] = runProgram(p.asNobody ? "/usr/bin/setpriv" : quilloxBinary(), args, dir.path, setup);
      });
    }
    for (std::thread& run : runs) run.join();
    for (const RunResult& r : results) ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  std::set<uint32_t> serials;
  size_t count = 0;
  for (const Poster& p : posters) {
    std::vector<StoredMessage> stored = post::readArea(p.area, kAreaTypeMsgDir | kAreaTypeEchomail);
    EXPECT_EQ(stored.size(), size_t(3 * kRounds)) << p.area;
    for (const StoredMessage& m : stored) serials.insert(serialOf(m));
    count += stored.size();
  }
  EXPECT_EQ(serials.size(), count) << "two messages share a MSGID";
  EXPECT_FALSE(fileExists(dir / "no-such-home"));
  EXPECT_FALSE(fileExists("/nonexistent/quillox-test-home"));
  struct stat st;
  ASSERT_EQ(stat((dir / "state/msgid-serial").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);  // whoever made it, every user can draw from it
}

// A base another user owns is refused before anything is written, with a
// reason that names the file and says why: permission denied.
TEST(NodeSafetyTest, BaseThisUserMayNotWriteIsRefusedAsPermissionDenied) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run as a second user";
  ScratchDir dir;
  chmod(dir.path.c_str(), 0755);
  writeFile(dir / "q.cfg", "Address: 2:240/5\nOrigin: Test\nSequencer: " + dir / "state/msgid-serial" + "\n");
  makeDirs(dir / "state");
  chmod((dir / "state").c_str(), 0777);
  writeFile(dir / "news.txt", "Hello\n");
  struct Case {
    std::string area;     // as for -M
    std::string created;  // as for quillox-area create
    std::string named;    // the file the reason names
  } cases[] = {
      {"$" + dir / "sq", "$" + dir / "sq", dir / "sq.sqd"},
      {"!" + dir / "jm", "!" + dir / "jm", dir / "jm.jhr"},
      {dir / "msgd", dir / "msgd", dir / "msgd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    ASSERT_EQ(runProgram(quilloxAreaBinary(), {"create", c.created}).exitCode, 0);
    RunResult r = runProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", quilloxBinary(), "-Cq.cfg", "-Tnews.txt", "-M" + c.area},
        dir.path);
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_NE(r.out.find("\nError; Message base open failed!\n\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("quillox: " + c.named + ": permission denied: this user may not ", 0), 0u) << r.err;
  }
}

}  // namespace
