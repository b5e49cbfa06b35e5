// Interoperability: JAM bases filled by the built quillox binary, served by
// the NNTP gateway jamnntpd. Every message must come back as an article with
// our sender, receiver, subject, date, MSGID and text.
//
// jamnntpd runs on 127.0.0.1 inside a private network namespace (unshare -rn)
// where that works, else on a free high port of this machine; it is stopped
// by its PID. Its JAM code on amd64 sizes an index record as two C longs (16
// bytes) and would serve only every second message, so it is given a copy
// of each base whose .jdx records are padded with 8 zero bytes to 16 bytes.
// The bases the test judges are never touched by it.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/e2e/post_support.h"
#include "tests/support/crashmail_jam_toss.h"
#include "tests/support/crashmail_peer.h"
#include "tests/support/jam_scanner.h"
#include "tests/support/peers.h"

namespace {

constexpr const char* kJamnntpd = "/usr/sbin/jamnntpd";

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// A copy of the base with every 8-byte index record followed by 8 zero bytes.
void paddedCopy(const std::string& base, const std::string& copy) {
  for (const char* extension : {".jhr", ".jdt", ".jlr"}) writeFile(copy + extension, readFile(base + extension));
  std::string jdx = readFile(base + ".jdx"), padded;
  for (size_t at = 0; at + 8 <= jdx.size(); at += 8) padded += jdx.substr(at, 8) + std::string(8, '\0');
  writeFile(copy + ".jdx", padded);
}

// Runs jamnntpd on the groups file, logs in as the sysop (whose real name is
// "Jane Point", so netmail to her may be read), selects `group` and fetches
// articles 1..count. The whole session as the server sent it.
std::string fetchArticles(const ScratchDir& dir, const std::string& group, int count) {
  int port = freePort();
  writeFile(dir / "allow", "127.0.0.1 A A\n");
  writeFile(dir / "users", "sysop secret A A \"Jane Point\"\n");
  std::string commands =
      "AUTHINFO USER sysop\\r\\n'; printf 'AUTHINFO PASS secret\\r\\n'; "
      "printf 'GROUP " +
      group + "\\r\\n'; ";
  for (int n = 1; n <= count; n++) commands += "printf 'ARTICLE " + std::to_string(n) + "\\r\\n'; ";
  std::string script =
      "cd '" + dir.path +
      "' || exit 2\n"
      "ip link set lo up 2>/dev/null\n" +
      std::string(kJamnntpd) + " -port " + std::to_string(port) +
      " -groups groups -allow allow -users users -xlat /etc/jamnntpd.xlat -logfile jamnntpd.log -noecholog"
      " >/dev/null 2>&1 &\n"
      "pid=$!\n"
      "for i in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/" +
      std::to_string(port) +
      ") 2>/dev/null && break; sleep 0.05; done\n"
      "exec 3<>/dev/tcp/127.0.0.1/" +
      std::to_string(port) +
      "\n"
      "{ printf '" +
      commands +
      "printf 'QUIT\\r\\n'; } >&3\n"
      "timeout 5 cat <&3 > session.txt\n"
      "kill $pid\n";
  writeFile(dir / "session.sh", script);
  bool privateNet = runProgram("/usr/bin/unshare", {"-rn", "true"}).exitCode == 0;
  if (privateNet)
    runProgram("/usr/bin/unshare", {"-rn", "bash", dir / "session.sh"});
  else
    runProgram("/bin/bash", {dir / "session.sh"});
  return readFile(dir / "session.txt");
}

struct Article {
  std::vector<std::string> headers;
  std::string body;  // CR line ends, flowed space-stuffing undone
};

// The articles of a session, in order.
std::vector<Article> articlesOf(const std::string& session) {
  std::vector<Article> articles;
  Article* current = nullptr;
  bool inBody = false;
  size_t at = 0;
  while (at < session.size()) {
    size_t end = session.find("\r\n", at);
    if (end == std::string::npos) break;
    std::string line = session.substr(at, end - at);
    at = end + 2;
    if (!current) {
      if (line.rfind("220 ", 0) == 0) {
        articles.emplace_back();
        current = &articles.back();
        inBody = false;
      }
      continue;
    }
    if (line == ".") {
      current = nullptr;
    } else if (!inBody) {
      if (line.empty())
        inBody = true;
      else
        current->headers.push_back(line);
    } else {
      if (!line.empty() && (line[0] == ' ' || line[0] == '.')) line.erase(0, 1);
      current->body += line + "\r";
    }
  }
  return articles;
}

std::string header(const Article& article, const std::string& name) {
  for (const std::string& h : article.headers)
    if (h.rfind(name + ": ", 0) == 0) return h.substr(name.size() + 2);
  return "(no " + name + ")";
}

// The Date header jamnntpd makes of DateWritten: the local time written as GMT.
std::string nntpDate(const StoredMessage& m) {
  DateStamp stamp = readDateStamp(m.header.dateWritten);
  struct tm t {};
  t.tm_year = 80 + (stamp.date >> 9);
  t.tm_mon = ((stamp.date >> 5) & 15) - 1;
  t.tm_mday = stamp.date & 31;
  t.tm_hour = stamp.time >> 11;
  t.tm_min = (stamp.time >> 5) & 63;
  t.tm_sec = (stamp.time & 31) * 2;
  time_t seconds = timegm(&t);
  gmtime_r(&seconds, &t);  // fills the weekday
  // jamnntpd writes the day of the month without a leading zero.
  char weekday[16], rest[48];
  strftime(weekday, sizeof weekday, "%a", &t);
  strftime(rest, sizeof rest, "%b %Y %H:%M:%S GMT", &t);
  return std::string(weekday) + ", " + std::to_string(t.tm_mday) + " " + rest;
}

class JamnntpdPeer : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PEER(access(kJamnntpd, X_OK) == 0, kJamnntpd); }
  ScratchDir dir;

  // Creates the base, posts each text with the given extra options, and
  // returns what the library reads back.
  std::vector<StoredMessage> postAll(const std::string& base, const std::vector<std::string>& texts,
                                     const std::vector<std::string>& options, int typeCode) {
    Area* area = openAreaOrNull(base, kAreaCreate, typeCode);
    EXPECT_NE(area, nullptr);
    if (area) {
      EXPECT_TRUE(closeArea(area).ok());
    }
    for (size_t i = 0; i < texts.size(); i++) {
      std::string textFile = dir / ("text" + std::to_string(i) + ".txt");
      writeFile(textFile, texts[i]);
      std::vector<std::string> args = {"-T" + textFile, "-A2:240/5", "-M!" + base};
      args.insert(args.end(), options.begin(), options.end());
      RunResult r = runProgram(quilloxBinary(), args, dir.path);
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    return post::readArea(base, typeCode);
  }

  void expectServed(const std::vector<StoredMessage>& stored, const std::vector<Article>& articles,
                    const std::string& session, bool echomail) {
    ASSERT_EQ(articles.size(), stored.size()) << session;
    for (size_t i = 0; i < stored.size(); i++) {
      SCOPED_TRACE("article " + std::to_string(i + 1));
      const StoredMessage& m = stored[i];
      const Article& a = articles[i];
      EXPECT_EQ(header(a, "Subject"), m.header.subject);
      EXPECT_EQ(header(a, "X-JAM-From").rfind(std::string(m.header.fromName) + " <2:240/5>", 0), 0u)
          << header(a, "X-JAM-From");
      EXPECT_EQ(header(a, "X-JAM-To").rfind(m.header.toName, 0), 0u) << header(a, "X-JAM-To");
      EXPECT_EQ(header(a, "X-JAM-MSGID"), post::controlValue(m, "MSGID"));
      EXPECT_EQ(header(a, "Date"), nntpDate(m));
      // The library gives SEEN-BY back at the end of the text from the
      // SEENBY2D subfields; jamnntpd, reading the same base, does not show
      // them as body text: they are not in the .jdt.
      size_t seenBy = m.text.find("\rSEEN-BY: ");
      std::string body = seenBy == std::string::npos ? m.text : m.text.substr(0, seenBy + 1);
      if (echomail) {
        EXPECT_EQ(m.text.substr(body.size()), "SEEN-BY: 240/5\r");
      }
      EXPECT_EQ(a.body, body);
      EXPECT_EQ(a.body.find("SEEN-BY"), std::string::npos);
    }
  }
};

TEST_F(JamnntpdPeer, EchomailComesBackArticleByArticle) {
  std::vector<StoredMessage> stored = postAll(dir / "echo",
                                              {"To: Sysop\nSubj: Hello NNTP\n\nFirst line\n\nThird line\n",
                                               "Subj: Second post\n\nAnother text\n", "Subj: Third post\n\nLast\n"},
                                              {}, kAreaTypeJam | kAreaTypeEchomail);
  ASSERT_EQ(stored.size(), 3u);
  paddedCopy(dir / "echo", dir / "served");
  writeFile(dir / "groups", "QUILLOX.TEST A 2:240/5 " + dir / "served" + "\n");
  std::string session = fetchArticles(dir, "QUILLOX.TEST", 3);
  expectServed(stored, articlesOf(session), session, true);
}

TEST_F(JamnntpdPeer, NetmailComesBackToItsAddressee) {
  std::vector<StoredMessage> stored = postAll(
      dir / "net",
      {"To: Jane Point\nSubj: Private note\n\nJust for you.\n", "To: Jane Point\nSubj: Second note\n\nAgain.\n"},
      {"-N1:2/3.4", "-Pp"}, kAreaTypeJam);
  ASSERT_EQ(stored.size(), 2u);
  paddedCopy(dir / "net", dir / "served");
  writeFile(dir / "groups", "!NETMAIL A 2:240/5 " + dir / "served" + "\n");
  std::string session = fetchArticles(dir, "NETMAIL", 2);
  std::vector<Article> articles = articlesOf(session);
  expectServed(stored, articles, session, false);
  for (const Article& a : articles) EXPECT_EQ(header(a, "X-JAM-To"), "Jane Point <1:2/3.4>") << session;
}

// A base whose .jdx was lost and whose ActiveMsgs was wrong, repaired by
// quillox-area: jamnntpd serves every message again (from a padded copy, see
// above).
TEST_F(JamnntpdPeer, RepairedBaseIsServedWhole) {
  std::vector<StoredMessage> stored =
      postAll(dir / "echo", {"Subj: One\n\nFirst\n", "Subj: Two\n\nSecond\n", "Subj: Three\n\nThird\n"}, {},
              kAreaTypeJam | kAreaTypeEchomail);
  ASSERT_EQ(stored.size(), 3u);
  std::string jhr = readFile(dir / "echo.jhr");
  jhr[12] = 1;  // ActiveMsgs 3 -> 1
  writeFile(dir / "echo.jhr", jhr);
  EXPECT_TRUE(removeFile(dir / "echo.jdx").ok());
  RunResult r = runProgram(quilloxAreaBinary(), {"repair", "!" + dir / "echo"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  paddedCopy(dir / "echo", dir / "served");
  writeFile(dir / "groups", "QUILLOX.TEST A 2:240/5 " + dir / "served" + "\n");
  std::string session = fetchArticles(dir, "QUILLOX.TEST", 3);
  expectServed(stored, articlesOf(session), session, true);
}

// A UTF-8 text posted into a CP866 echo: jamnntpd finds the CHRS line and
// serves the stored CP866 text as KOI8-R, as its xlat table says for CP866,
// so the letters arrive as written.
TEST_F(JamnntpdPeer, Cp866PostIsServedByItsChrsLine) {
  writeFile(dir / "quillox.cfg", "TextCharset: UTF-8\n");
  std::vector<StoredMessage> stored =
      postAll(dir / "echo", {"Subj: Report\n\nПривет, мир!\n"}, {"-C" + (dir / "quillox.cfg"), "-RCP866"},
              kAreaTypeJam | kAreaTypeEchomail);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(post::controlValue(stored[0], "CHRS"), "CP866 2");
  EXPECT_EQ(stored[0].text.substr(0, 13), "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r");
  paddedCopy(dir / "echo", dir / "served");
  writeFile(dir / "groups", "QUILLOX.TEST A 2:240/5 " + dir / "served" + "\n");
  std::string session = fetchArticles(dir, "QUILLOX.TEST", 1);
  std::vector<Article> articles = articlesOf(session);
  ASSERT_EQ(articles.size(), 1u) << session;
  EXPECT_NE(header(articles[0], "Content-Type").find("koi8-r"), std::string::npos) << session;
  EXPECT_EQ(articles[0].body.substr(0, 12), "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2!") << session;
}

// The round trip of a node where crashmail tosses and Quillox posts, both
// into one JAM base: crashmail tosses Quillox packets into a JAM echo and a
// *.MSG echo; Quillox posts into the JAM base crashmail wrote, changing no
// old byte but ModCounter and ActiveMsgs; crashmail tosses again into it;
// jamnntpd serves every message of both writers; check finds no problem in
// either area. Once for a base Quillox created and once for one crashmail
// created. crashmail on amd64 writes wrong to-name and MSGID CRCs: check
// names them as notes, and the post is not refused for them.
TEST_F(JamnntpdPeer, CrashmailAndQuilloxShareAJamBase) {
  REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram);
  for (bool quilloxFirst : {false, true}) {
    SCOPED_TRACE(quilloxFirst ? "base created by Quillox" : "base created by crashmail");
    ScratchDir node;
    std::string jam = node / "jam/echo";
    makeDirs(node / "out");
    writeFile(node / "q.cfg", "PacketPassword: SECRET\n");
    int packetNumber = 0;
    auto packet = [&](const std::string& tag, const std::string& subject) {
      std::string out = node / ("out/" + std::to_string(++packetNumber));
      makeDirs(out);
      writeFile(node / "p.txt", "Subj: " + subject + "\nTag: " + tag + "\n\nTossed text of " + subject + "\n");
      RunResult r = runProgram(quilloxBinary(), {"-Cq.cfg", "-Tp.txt", "-A2:240/5", "-M@" + out}, node.path);
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      std::vector<std::string> names;
      EXPECT_TRUE(listDirectory(out, &names).ok());
      return names.empty() ? std::string() : out + "/" + names[0];
    };
    auto postIntoJam = [&](const std::string& subject) {
      writeFile(node / "p.txt", "Subj: " + subject + "\n\nPosted text of " + subject + "\n");
      return runProgram(quilloxBinary(), {"-Tp.txt", "-A2:240/5", "-M!" + jam}, node.path);
    };
    std::vector<std::string> subjects;
    if (quilloxFirst) {
      ASSERT_EQ(runProgram(quilloxAreaBinary(), {"create", "!" + jam}).exitCode, 0);
      RunResult r = postIntoJam("posted first");
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      subjects.push_back("posted first");
    }
    CrashmailJamToss toss = tossIntoJam({packet("QUILLOX.JAM", "tossed 1"), packet("QUILLOX.MSG", "tossed msg")},
                                        node.path, "2:240/5", "SECRET", "QUILLOX.JAM", "QUILLOX.MSG");
    ASSERT_TRUE(toss.ran) << toss.output;
    subjects.push_back("tossed 1");

    std::string jhr = readFile(jam + ".jhr"), jdt = readFile(jam + ".jdt"), jdx = readFile(jam + ".jdx");
    RunResult r = postIntoJam("posted between");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    subjects.push_back("posted between");
    std::string jhrAfter = readFile(jam + ".jhr");
    EXPECT_EQ(jhrAfter.substr(0, 8), jhr.substr(0, 8));
    EXPECT_EQ(jhrAfter.substr(16, jhr.size() - 16), jhr.substr(16)) << "an old byte past the counters changed";
    EXPECT_EQ(readFile(jam + ".jdt").substr(0, jdt.size()), jdt);
    EXPECT_EQ(readFile(jam + ".jdx").substr(0, jdx.size()), jdx);

    toss =
        tossIntoJam({packet("QUILLOX.JAM", "tossed 2")}, node.path, "2:240/5", "SECRET", "QUILLOX.JAM", "QUILLOX.MSG");
    ASSERT_TRUE(toss.ran) << toss.output;
    subjects.push_back("tossed 2");

    std::vector<StoredMessage> stored = post::readArea(jam, kAreaTypeJam | kAreaTypeEchomail);
    ASSERT_EQ(stored.size(), subjects.size());
    for (size_t i = 0; i < stored.size(); i++) EXPECT_EQ(stored[i].header.subject, subjects[i]);
    paddedCopy(jam, node / "served");
    writeFile(node / "groups", "QUILLOX.JAM A 2:240/5 " + node / "served" + "\n");
    std::string session = fetchArticles(node, "QUILLOX.JAM", int(subjects.size()));
    std::vector<Article> articles = articlesOf(session);
    ASSERT_EQ(articles.size(), subjects.size()) << session;
    for (size_t i = 0; i < articles.size(); i++) {
      EXPECT_EQ(header(articles[i], "Subject"), subjects[i]);
      EXPECT_NE(articles[i].body.find(" text of " + subjects[i]), std::string::npos) << articles[i].body;
    }

    // The independent reader counts what check counts: every message live,
    // ActiveMsgs right. crashmail's CRCs are named as notes.
    JamScan scan = scanJam(jam);
    EXPECT_EQ(scan.faults, std::vector<std::string>{});
    EXPECT_EQ(jamLiveIdentities(scan).size(), subjects.size());
    RunResult jamCheck = runProgram(quilloxAreaBinary(), {"check", "!" + jam});
    EXPECT_NE(jamCheck.out.find("does not match the name"), std::string::npos) << jamCheck.out;
    EXPECT_EQ(jamCheck.out.find("bytes after the last message"), std::string::npos) << jamCheck.out;
    for (const std::string& area : {"!" + jam, node / "echo"}) {
      RunResult check = runProgram(quilloxAreaBinary(), {"check", area});
      EXPECT_EQ(check.exitCode, 0) << area << "\n" << check.out << check.err;
      EXPECT_NE(check.out.find("No problems found"), std::string::npos) << check.out;
    }
    EXPECT_EQ(post::readArea(node / "echo", kAreaTypeMsgDir | kAreaTypeEchomail).size(), 1u);
  }
}

}  // namespace
