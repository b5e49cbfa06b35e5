// Posting a UTF-8 text into areas that keep another charset: the binary
// converts body, names, subject and origin, labels them with CHRS, and ends
// the run before anything is written when a character has no place in the
// area's charset. The stored bytes are held against hand-made fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/post_support.h"
#include "tests/support/crashmail_peer.h"
#include "tests/support/peers.h"

namespace {

const int kEchoMsgDir = kAreaTypeMsgDir | kAreaTypeEchomail;
const std::string kConfig = "Address: 2:240/5\nTextCharset: UTF-8\nOrigin: Test BBS\n";
const std::string kRefused = "\nError; Text does not fit the area's charset!\n\n";

struct Posting {
  std::string text;               // UTF-8, with its head
  std::vector<std::string> args;  // besides -T, -C and -A
  std::string config = kConfig;
};

RunResult postIn(const ScratchDir& dir, const Posting& p) {
  writeFile(dir / "quillox.cfg", p.config);
  writeFile(dir / "news.txt", p.text);
  std::vector<std::string> args = {"-Tnews.txt", "-Cquillox.cfg"};
  args.insert(args.end(), p.args.begin(), p.args.end());
  return runProgram(quilloxBinary(), args, dir.path);
}

// Valid UTF-8 throughout: no lone, cut or overlong sequence.
bool isWholeUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::string repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; i++) out += piece;
  return out;
}

// The same UTF-8 text into areas of four charsets, the bytes written out by hand.
TEST(CharsetPost, TextIsStoredInTheAreasCharset) {
  struct Case {
    const char* charset;              // -R
    std::string subject, from, body;  // UTF-8
    std::string storedSubject, storedFrom, storedBody;
    const char* chrs;
  };
  const Case cases[] = {
      {"CP866", "Отчёт", "Иван", "Привет, мир!", "\x8E\xE2\xE7\xF1\xE2", "\x88\xA2\xA0\xAD",
       "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!", "CP866 2"},
      {"CP437", "Äpfel", "Jörg", "Grüße, café",
       "\x8E"
       "pfel",
       "J\x94rg",
       "Gr\x81\xE1"
       "e, caf\x82",
       "CP437 2"},
      {"LATIN-1", "Äpfel", "Jörg", "Grüße, café",
       "\xC4"
       "pfel",
       "J\xF6rg",
       "Gr\xFC\xDF"
       "e, caf\xE9",
       "LATIN-1 2"},
      {"UTF-8", "Äpfel", "Jörg", "Grüße, café", "Äpfel", "Jörg", "Grüße, café", "UTF-8 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    ScratchDir dir;
    makeDirs(dir / "echo");
    RunResult r = postIn(dir, {"Subj: " + c.subject + "\nFrom: " + c.from + "\n\n" + c.body + "\n",
                               {"-Mecho", std::string("-R") + c.charset}});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<StoredMessage> messages = post::readArea(dir / "echo", kEchoMsgDir);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::string(messages[0].header.subject), c.storedSubject);
    EXPECT_EQ(std::string(messages[0].header.fromName), c.storedFrom);
    EXPECT_EQ(messages[0].text.substr(0, c.storedBody.size() + 1), c.storedBody + "\r");
    EXPECT_EQ(post::controlValue(messages[0], "CHRS"), c.chrs);
  }
}

// Squish, JAM, *.MSG and packet all get the converted bytes, CHRS: CP866 2,
// and the origin converted inside the trailer.
TEST(CharsetPost, EveryFormatStoresTheConvertedBytes) {
  const std::string body = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r";
  const std::string trailer =
      "\r--- Quillox/2 1.0/32\r * Origin: \x8F\xE0\xA8\xA2\xA5\xE2 BBS (2:240/5)\rSEEN-BY: 240/5\r";
  struct Format {
    const char* name;
    std::string area;  // -M value below the scratch directory
    int typeCode;
  };
  const Format formats[] = {{"Squish", "$base", kAreaTypeSquish},
                            {"JAM", "!base", kAreaTypeJam},
                            {"MSG", "echo", kEchoMsgDir},
                            {"packet", "@inbound", 0}};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.name);
    ScratchDir dir;
    makeDirs(dir / "echo");
    makeDirs(dir / "inbound");
    if (f.typeCode == kAreaTypeSquish || f.typeCode == kAreaTypeJam) {
      Area* area = openAreaOrNull(dir / "base", kAreaCreate, f.typeCode);
      ASSERT_NE(area, nullptr);
      EXPECT_TRUE(closeArea(area).ok());
    }
    Posting p{"Subj: Отчёт\nTag: RU.TEST\nOrigin: Привет BBS\n\nПривет, мир!\n", {"-M" + f.area, "-RCP866"}};
    p.config = "Address: 2:240/5\nTextCharset: UTF-8\n";
    RunResult r = postIn(dir, p);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    StoredMessage m;
    if (f.typeCode == 0) {
      std::filesystem::directory_iterator packet(dir / "inbound");
      ASSERT_NE(packet, std::filesystem::directory_iterator());
      PacketSummary summary;
      std::vector<PackedMessage> packed;
      ASSERT_TRUE(readPacketFile(packet->path().string(), &summary, &packed).ok());
      ASSERT_EQ(packed.size(), 1u);
      m = packed[0].stored;
    } else {
      std::vector<StoredMessage> messages = post::readArea(dir / (f.area[0] == 'e' ? f.area : "base"), f.typeCode);
      ASSERT_EQ(messages.size(), 1u);
      m = messages[0];
    }
    EXPECT_EQ(std::string(m.header.subject), "\x8E\xE2\xE7\xF1\xE2");
    EXPECT_NE(m.text.find(body + trailer), std::string::npos) << m.text;
    EXPECT_EQ(post::controlValue(m, "CHRS"), "CP866 2");
  }
}

// A character the area cannot hold, bytes that are no UTF-8, a charset no
// one knows: each ends the run before the area is touched, naming the place.
TEST(CharsetPost, WhatCannotBeStoredIsRefusedWithItsPlace) {
  const std::string longLine = repeat("Ж", 200);  // 400 bytes: read in pieces that split a character
  struct Case {
    const char* name;
    Posting posting;
    int exitCode;
    std::string out;  // the end of standard output
    std::string err;  // in standard error
  };
  const Case cases[] = {
      {"no CP437 form",
       {"Subj: Report\n\nLine one\nSnow: ☃ here\n", {"-Mecho", "-RCP437"}},
       2,
       kRefused,
       "quillox: news.txt: line 4, column 7: U+2603 \"☃\" has no form in CP437\n"},
      {"column counted in characters over a long line",
       {"\n" + longLine + "☃\n", {"-Mecho", "-RCP866"}},
       2,
       kRefused,
       "quillox: news.txt: line 2, column 201: U+2603 \"☃\" has no form in CP866\n"},
      {"invalid UTF-8",
       {"Subj: Report\n\ncaf\xE9 au lait\n", {"-Mecho", "-RCP437"}},
       2,
       kRefused,
       "quillox: news.txt: line 3, column 4: byte 0xE9 is no UTF-8 text\n"},
      {"subject without a CP866 form",
       {"Subj: Snow ☃\n\nBody\n", {"-Mecho", "-RCP866"}},
       2,
       kRefused,
       "quillox: the subject \"Snow ☃\", column 6: U+2603 \"☃\" has no form in CP866\n"},
      {"unknown area charset",
       {"Body\n", {"-Mecho", "-RNO-SUCH-SET"}},
       4,
       "\nError; Unknown charset!\n\n",
       "unknown charset \"NO-SUCH-SET\" (Charset:/-R)"},
      {"unknown text charset",
       {"Body\n", {"-Mecho", "-RCP866"}, "Address: 2:240/5\nTextCharset: NO-SUCH-SET\n"},
       4,
       "\nError; Unknown charset!\n\n",
       "unknown charset \"NO-SUCH-SET\" (TextCharset:)"},
      {"a charset that does not keep ASCII",
       {"Body\n", {"-Mecho", "-RUTF-16"}},
       4,
       "\nError; Unknown charset!\n\n",
       "does not keep ASCII as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    makeDirs(dir / "echo");
    RunResult r = postIn(dir, c.posting);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    ASSERT_GE(r.out.size(), c.out.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.out.size()), c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(post::readArea(dir / "echo", kEchoMsgDir).size(), 0u);
  }
}

// ReplaceChar: posts, with each unstorable character replaced and a warning
// that counts them and names the first.
TEST(CharsetPost, ReplacementIsWarnedAndCounted) {
  ScratchDir dir;
  makeDirs(dir / "echo");
  Posting p{"Subj: Snow\n\nSnow: ☃ here, ☃ there, caf\xE9.\n", {"-Mecho", "-RCP437"}};
  p.config = kConfig + "ReplaceChar: ?\n";
  RunResult r = postIn(dir, p);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err,
            "quillox: 3 character(s) replaced by \"?\"; the first: news.txt: line 3, column 7: U+2603 \"☃\" "
            "has no form in CP437\n");
  std::vector<StoredMessage> messages = post::readArea(dir / "echo", kEchoMsgDir);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.substr(0, 28), "Snow: ? here, ? there, caf?.");

  // A replacement the area cannot hold itself is no way out.
  p.config = kConfig + "ReplaceChar: ☃\n";
  r = postIn(dir, p);
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("the ReplaceChar: \"☃\" has no form in CP437"), std::string::npos) << r.err;
}

// Parts are measured in stored bytes: a Cyrillic text of 4840 UTF-8 bytes
// is 2440 bytes in CP866, and at -S1 it makes as few parts as those bytes
// need, each within the split size and balanced.
TEST(CharsetPost, PartsArePlannedOnTheStoredBytes) {
  ScratchDir dir;
  makeDirs(dir / "echo");
  std::string text = "\n", expected;
  for (int i = 0; i < 40; i++) {
    std::string number = std::to_string(100 + i);
    text += repeat("Ж", 56) + " " + number + "\n";
    expected += repeat("\x86", 56) + " " + number + "\r";
  }
  RunResult r = postIn(dir, {text, {"-Mecho", "-RCP866", "-S1"}});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<StoredMessage> messages = post::readArea(dir / "echo", kEchoMsgDir);
  // 2440 stored bytes in parts of at most 1024 - 250 - trailer: 4 parts
  // (the UTF-8 bytes would have made 8).
  ASSERT_EQ(messages.size(), 4u);
  std::string joined;
  size_t shortest = 99999, longest = 0;
  for (const StoredMessage& m : messages) {
    std::string body = m.text.substr(0, m.text.find("\r--- "));
    joined += body;
    shortest = std::min(shortest, body.size());
    longest = std::max(longest, body.size());
    EXPECT_LE(sizeof(MessageHeader) + m.control.size() + m.text.size() + 1, 1024u);  // the whole message
  }
  EXPECT_EQ(joined, expected);
  EXPECT_LE(longest - shortest, 61u);  // one line apart at most
}

// A subject of 80 UTF-8 bytes is cut to its field between characters, also
// behind a part prefix, with or without conversion.
TEST(CharsetPost, LongUtf8SubjectIsCutBetweenCharacters) {
  const std::string subject = repeat("Ж", 40);  // 80 bytes
  const std::string config = "Address: 2:240/5\n";
  for (const std::string textCharset : {"", "TextCharset: UTF-8\n"}) {
    SCOPED_TRACE(textCharset);
    ScratchDir dir;
    makeDirs(dir / "echo");
    Posting p{"Subj: " + subject + "\nFrom: " + subject + "\n\n" + post::joinLines(post::numberedLines(40, 60), "\n"),
              {"-Mecho", "-Rutf8", "-S2"}};
    p.config = config + textCharset;
    RunResult r = postIn(dir, p);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<StoredMessage> messages = post::readArea(dir / "echo", kEchoMsgDir);
    ASSERT_EQ(messages.size(), 2u);
    for (const StoredMessage& m : messages) {
      EXPECT_TRUE(isWholeUtf8(m.header.subject)) << m.header.subject;
      EXPECT_TRUE(isWholeUtf8(m.header.fromName)) << m.header.fromName;
      EXPECT_EQ(post::controlValue(m, "CHRS"), "UTF-8 4");
    }
    EXPECT_EQ(std::string(messages[0].header.fromName), repeat("Ж", 17));               // 35 bytes hold 17
    EXPECT_EQ(std::string(messages[0].header.subject), "(#1 / 2) " + repeat("Ж", 31));  // 62 bytes left
  }
}

// The charset setting is written in its FTS-5003 form and level.
TEST(CharsetPost, ChrsLineIsNormalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"utf-8", "UTF-8 4"},   {"UTF8", "UTF-8 4"},  {"LATIN-1 2", "LATIN-1 2"}, {"Latin-1_2", "LATIN-1 2"},
      {"+7_FIDO", "CP866 2"}, {"IBMPC", "CP437 2"}, {"KOI8-R", "KOI8-R 2"}};
  for (const auto& [given, written] : cases) {
    SCOPED_TRACE(given);
    ScratchDir dir;
    makeDirs(dir / "echo");
    RunResult r = postIn(dir, {"Plain ASCII\n", {"-Mecho", std::string("-R") + given}});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<StoredMessage> messages = post::readArea(dir / "echo", kEchoMsgDir);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(post::controlValue(messages[0], "CHRS"), written);
  }
}

// Without TextCharset: the bytes pass through as before, whatever -R says.
TEST(CharsetPost, WithoutTextCharsetBytesPassThrough) {
  ScratchDir dir;
  makeDirs(dir / "echo");
  Posting p{"Snow: ☃\n", {"-Mecho", "-RCP437"}};
  p.config = "Address: 2:240/5\n";
  RunResult r = postIn(dir, p);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<StoredMessage> messages = post::readArea(dir / "echo", kEchoMsgDir);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.substr(0, 10), "Snow: \xE2\x98\x83\r");
}

// -D names both charsets and shows the first line as it would be stored.
TEST(CharsetPost, DryRunShowsTheConversion) {
  ScratchDir dir;
  makeDirs(dir / "echo");
  RunResult r = postIn(dir, {"Привет, мир!\n", {"-Mecho", "-RCP866", "-D"}});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Charsets: text UTF-8, stored CP866 (converted)\n"
                       "First line as stored: \"\\x8F\\xE0\\xA8\\xA2\\xA5\\xE2, \\xAC\\xA8\\xE0!\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(post::readArea(dir / "echo", kEchoMsgDir).size(), 0u);
}

// crashmail packs a CP866 post from a *.MSG area: the peer sees the CHRS
// line and the CP866 bytes as they were stored.
TEST(CharsetPost, CrashmailReadsACp866Post) {
  REQUIRE_PEER(crashmailAvailable(), kCrashmailProgram);
  ScratchDir dir;
  makeDirs(dir / "echo");
  RunResult r = postIn(dir, {"Subj: Отчёт\n\nПривет, мир!\n", {"-Mecho", "-RCP866", "-A2:240/5"}});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  CrashmailRun run = runCrashmailExport(dir / "echo", false, "2:240/5", {"", "RU.TEST", ""});
  ASSERT_TRUE(run.ran) << run.error << "\n" << run.output;
  ASSERT_EQ(run.messages.size(), 1u) << run.output;
  const PacketMessage& m = run.messages[0];
  EXPECT_EQ(m.subject, "\x8E\xE2\xE7\xF1\xE2");
  ASSERT_GE(m.controlLines.size(), 2u);
  EXPECT_EQ(m.controlLines[1], "CHRS: CP866 2");
  EXPECT_EQ(m.body.substr(0, 13), "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r");
}

}  // namespace
