// JAM bytes on disk: a new base and one and two appends compared with bytes
// worked out by hand from the format tables, the CRC, the area syntax,
// reading back, and the check finding each kind of damage.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "msgbase/msgbase.h"
#include "tests/support/area_reading.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

namespace {

// ---- hand-built bytes

// v little-endian in `size` bytes; bytes past the fourth are zero.
std::string le(uint32_t v, int size) {
  std::string out;
  for (int i = 0; i < size; i++) out += char(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
  return out;
}

std::string subfield(uint16_t id, const std::string& data) {
  return le(id, 2) + le(0, 2) + le(uint32_t(data.size()), 4) + data;
}

// The fixed header: signature, DateCreated (taken from the file: it is the
// clock), ModCounter, ActiveMsgs, PasswordCRC none, BaseMsgNum 1, zeros.
std::string fixedHeader(const std::string& dateCreated, uint32_t modCounter, uint32_t active) {
  std::string out =
      std::string("JAM\0", 4) + dateCreated + le(modCounter, 4) + le(active, 4) + "\xFF\xFF\xFF\xFF" + le(1, 4);
  out.resize(1024, '\0');
  return out;
}

// 3 Mar 1993 14:05:06 as a DOS stamp (date 0x1A63, time 0x70A3) and as JAM's
// seconds since 1970 of the same calendar time: 731167506 = 0x2B94BB12.
const std::string kJamDate = "\x12\xBB\x94\x2B";

// Message 1, echomail: from "John Doe" at 2:240/5 to "All", subject "Hi",
// Local, MSGID "2:240/5 0000007b" (its CRC 0x21447DF2), text "Hello\r".
// Subfields 15 + 16 + 11 + 10 + 24 = 76 bytes; header at 1024, ends at 1176.
const std::string kFirstSubfields = subfield(0, "2:240/5") + subfield(2, "John Doe") + subfield(3, "All") +
                                    subfield(6, "Hi") + subfield(4, "2:240/5 0000007b");
const std::string kFirstHeader = std::string("JAM\0", 4) + le(1, 2) + le(0, 2) + le(76, 4)  // SubfieldLen
                                 + le(0, 4)                                                 // TimesRead
                                 + "\xF2\x7D\x44\x21"                                       // MSGIDcrc 0x21447DF2
                                 + "\xFF\xFF\xFF\xFF"                                       // REPLYcrc none
                                 + le(0, 4) + le(0, 4) + le(0, 4)  // ReplyTo, Reply1st, ReplyNext
                                 + kJamDate + le(0, 4) + kJamDate  // written, received, processed
                                 + le(1, 4)                        // MessageNumber
                                 + le(0x01000001, 4)               // MSG_LOCAL | MSG_TYPEECHO
                                 + le(0, 4)                        // Attribute2
                                 + le(0, 4) + le(6, 4)             // TxtOffset 0, TxtLen 6
                                 + "\xFF\xFF\xFF\xFF" + le(0, 4) + kFirstSubfields;
const std::string kFirstIndex = std::string("\x22\x8E\xE7\xC4\x00\x04\x00\x00", 8);  // "All", 1024

// Message 2, netmail to "Sysop" at 2:240/1.3, subject "Re", Local Private
// Crash; INTL and TOPT go into the addresses, CHRS becomes an FTSKLUDGE.
// MSGID "2:240/5 0000007c" has CRC 0x56434D64. Text "Hi\r" at 6.
// Subfields 15 + 17 + 16 + 13 + 10 + 24 + 23 = 118; header at 1176 (0x498).
const std::string kSecondSubfields = subfield(0, "2:240/5") + subfield(1, "2:240/1.3") + subfield(2, "John Doe") +
                                     subfield(3, "Sysop") + subfield(6, "Re") + subfield(4, "2:240/5 0000007c") +
                                     subfield(2000, "CHRS: LATIN-1 2");
const std::string kSecondHeader = std::string("JAM\0", 4) + le(1, 2) + le(0, 2) + le(118, 4) + le(0, 4) +
                                  "\x64\x4D\x43\x56" + "\xFF\xFF\xFF\xFF" + le(0, 12) + kJamDate + le(0, 4) + kJamDate +
                                  le(2, 4) + le(0x02000105, 4)  // LOCAL | PRIVATE | CRASH | MSG_TYPENET
                                  + le(0, 4) + le(6, 4) + le(3, 4) + "\xFF\xFF\xFF\xFF" + le(0, 4) + kSecondSubfields;
const std::string kSecondIndex = std::string("\xB6\xAD\x4F\x75\x98\x04\x00\x00", 8);  // "Sysop", 1176

MessageHeader fixtureHeader(const char* to, const char* subject, uint32_t attributes, NetAddress dest) {
  MessageHeader h = header(to, subject, attributes);
  std::strncpy(h.fromName, "John Doe", sizeof h.fromName - 1);
  writeAddress(h.origin, {2, 240, 5, 0});
  writeAddress(h.destination, dest);
  writeDateStamp(h.dateWritten, {0x1A63, 0x70A3});
  writeDateStamp(h.dateArrived, {0x1A63, 0x70A3});
  return h;
}

bool postFirst(const std::string& base) {
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam | kAreaTypeEchomail);
  if (!area) return false;
  bool ok = lockArea(area).ok() && post(area, fixtureHeader("All", "Hi", kAttrLocal, {2, 240, 5, 0}),
                                        "\x01MSGID: 2:240/5 0000007b", "Hello\r");
  return closeArea(area).ok() && ok;
}

bool postSecond(const std::string& base) {
  Area* area = openAreaOrNull(base, kAreaOpenExisting, kAreaTypeJam);
  if (!area) return false;
  MessageHeader h = fixtureHeader("Sysop", "Re", kAttrLocal | kAttrPrivate | kAttrCrash, {2, 240, 1, 3});
  bool ok = lockArea(area).ok() && post(area, h,
                                        "\x01INTL 2:240/1 2:240/5\x01TOPT 3\x01MSGID: 2:240/5 0000007c\x01"
                                        "CHRS: LATIN-1 2",
                                        "Hi\r");
  return closeArea(area).ok() && ok;
}

struct JamBytes : ::testing::Test {
  ScratchDir dir;
  std::string base = dir / "echo";
  std::string dateCreated;
  time_t before = 0;

  void SetUp() override {
    before = time(nullptr);
    Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(closeArea(area).ok());
    dateCreated = readFile(base + ".jhr").substr(4, 4);
  }
};

TEST_F(JamBytes, NewBaseHasFourFilesAndTheFixedHeaderOnly) {
  uint32_t created = 0;
  for (int i = 0; i < 4; i++) created |= uint32_t(uint8_t(dateCreated[size_t(i)])) << (8 * i);
  EXPECT_GE(time_t(created), before);
  EXPECT_LE(time_t(created), time(nullptr));
  EXPECT_BYTES(fixedHeader(dateCreated, 0, 0), readFile(base + ".jhr"));
  for (const char* extension : {".jdt", ".jdx", ".jlr"}) {
    EXPECT_TRUE(fileExists(base + extension)) << extension;
    EXPECT_EQ(readFile(base + extension), "") << extension;
  }
}

TEST_F(JamBytes, OneAndTwoAppendsWriteTheHandWorkedBytes) {
  ASSERT_TRUE(postFirst(base));
  EXPECT_BYTES(fixedHeader(dateCreated, 1, 1) + kFirstHeader, readFile(base + ".jhr"));
  EXPECT_EQ(readFile(base + ".jdt"), "Hello\r");
  EXPECT_BYTES(kFirstIndex, readFile(base + ".jdx"));

  ASSERT_TRUE(postSecond(base));
  EXPECT_BYTES(fixedHeader(dateCreated, 2, 2) + kFirstHeader + kSecondHeader, readFile(base + ".jhr"));
  EXPECT_EQ(readFile(base + ".jdt"), "Hello\rHi\r");
  EXPECT_BYTES(kFirstIndex + kSecondIndex, readFile(base + ".jdx"));
  EXPECT_EQ(readFile(base + ".jlr"), "");
}

TEST_F(JamBytes, MessagesReadBackAsTheyWereGiven) {
  ASSERT_TRUE(postFirst(base));
  ASSERT_TRUE(postSecond(base));
  ReadBack area = readBack(base, kAreaTypeJam);
  ASSERT_TRUE(area.status.ok()) << area.status.reason;
  EXPECT_EQ(area.problems, std::vector<std::string>{});
  ASSERT_EQ(area.messages.size(), 2u);
  const StoredMessage& first = area.messages[0];
  const StoredMessage& second = area.messages[1];
  EXPECT_EQ(first.number, 1u);
  EXPECT_EQ(second.number, 2u);
  EXPECT_STREQ(first.header.toName, "All");
  EXPECT_STREQ(first.header.fromName, "John Doe");
  EXPECT_STREQ(first.header.subject, "Hi");
  EXPECT_EQ(first.control, "\x01MSGID: 2:240/5 0000007b");
  EXPECT_EQ(first.text, "Hello\r");
  EXPECT_EQ(readU32(first.header.attributes), kAttrLocal);
  EXPECT_EQ(readDateStamp(first.header.dateWritten).date, 0x1A63);
  EXPECT_EQ(readDateStamp(first.header.dateWritten).time, 0x70A3);
  NetAddress to = readAddress(second.header.destination);
  EXPECT_EQ(to.zone * 1000000 + to.net * 1000 + to.node * 10 + to.point, 2240013);
  EXPECT_EQ(second.control,
            "\x01MSGID: 2:240/5 0000007c\x01"
            "CHRS: LATIN-1 2");
  EXPECT_EQ(readU32(second.header.attributes), kAttrLocal | kAttrPrivate | kAttrCrash);
  EXPECT_EQ(second.text, "Hi\r");
}

TEST_F(JamBytes, BaseFoundInAnyCaseAndCreateKeepsAnExistingOne) {
  ASSERT_TRUE(postFirst(base));
  std::string upper = dir / "ECHO";
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    std::string ext = extension;
    for (char& c : ext) c = char(toupper(c));
    ASSERT_EQ(rename((base + extension).c_str(), (upper + ext).c_str()), 0);
  }
  Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);  // finds ECHO.JHR, creates nothing
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(closeArea(area).ok());
  EXPECT_FALSE(fileExists(base + ".jhr"));
  ASSERT_TRUE(postSecond(base));
  EXPECT_EQ(readFile(upper + ".JDT"), "Hello\rHi\r");
  EXPECT_EQ(readBack(base, kAreaTypeJam).messages.size(), 2u);
}

TEST(JamArea, SyntaxAndTypeCodes) {
  struct Case {
    const char* text;
    AreaFormat format;
    const char* path;
  } cases[] = {
      {"!news", AreaFormat::jam, "news"},
      {"!/fido/jam/news.JHR", AreaFormat::jam, "/fido/jam/news"},
      {"!news.jdt", AreaFormat::jam, "news"},
      {"!news.Jdx", AreaFormat::jam, "news"},
      {"!news.jlr", AreaFormat::jam, "news"},
      {"!news.sqd", AreaFormat::jam, "news.sqd"},
      {"$news.jhr", AreaFormat::squish, "news.jhr"},
      {"news!", AreaFormat::msgDir, "news!"},
  };
  for (const Case& c : cases) {
    AreaSpec spec = parseAreaSpec(c.text);
    EXPECT_EQ(spec.format->id, c.format) << c.text;
    EXPECT_EQ(spec.path, c.path) << c.text;
  }
  AreaSpec jam = parseAreaSpec("!news");
  EXPECT_EQ(areaTypeCode(jam, true), 3);
  EXPECT_EQ(areaTypeCode(jam, false), 0x83);
}

TEST(JamArea, MissingBaseDoesNotOpen) {
  ScratchDir dir;
  Area* area = nullptr;
  EXPECT_EQ(openArea((dir / "none").c_str(), kAreaOpenExisting, kAreaTypeJam, &area).code, StatusCode::notFound);
  writeFile(dir / "bad.jhr", std::string(1024, 'x'));
  writeFile(dir / "bad.jdt", "");
  writeFile(dir / "bad.jdx", "");
  EXPECT_EQ(openArea((dir / "bad").c_str(), kAreaOpenExisting, kAreaTypeJam, &area).code, StatusCode::corrupt);
  EXPECT_EQ(area, nullptr);
}

// Each kind of damage the check must name, made by changing bytes of the
// two-message base.
TEST_F(JamBytes, CheckNamesEachKindOfDamage) {
  ASSERT_TRUE(postFirst(base));
  ASSERT_TRUE(postSecond(base));
  std::string jhr = readFile(base + ".jhr"), jdt = readFile(base + ".jdt"), jdx = readFile(base + ".jdx");
  struct Case {
    const char* what;
    std::string file;
    size_t offset;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"message number", ".jhr", 1176 + 48, le(7, 4), "points at the header of message 7"},
      {"revision", ".jhr", 1024 + 4, le(2, 2), "revision 2, not 1"},
      {"signature", ".jhr", 1176, "XAM", "holds no message header"},
      {"subfield length", ".jhr", 1024 + 76 + 4, le(200, 4),
       "a header field runs past the 76 bytes its header at byte 1024 gives them"},
      {"SubfieldLen", ".jhr", 1176 + 8, le(5000, 4),
       "gives 5000 bytes of header fields, which run past the end of the .jhr"},
      {"text range", ".jhr", 1176 + 64, le(30, 4), "runs past the end of the .jdt"},
      {"ActiveMsgs", ".jhr", 12, le(3, 4), "the header counts 3 active messages, the index holds 2"},
      {"index offset", ".jdx", 4, le(100, 4), "outside the message headers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(base + ".jhr", jhr);
    writeFile(base + ".jdt", jdt);
    writeFile(base + ".jdx", jdx);
    std::string damaged = readFile(base + c.file);
    damaged.replace(c.offset, c.bytes.size(), c.bytes);
    writeFile(base + c.file, damaged);
    ReadBack area = readBack(base, kAreaTypeJam);
    ASSERT_TRUE(area.opened);
    std::string all;
    for (const std::string& p : area.problems) all += p + "\n";
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    // Plain words: no field name of the format.
    for (const char* field :
         {"ActiveMsgs", "BaseMsgNum", "MessageNumber", "SubfieldLen", "MSGIDcrc", "TxtOffset", "TxtLen", "ModCounter"})
      EXPECT_EQ(all.find(field), std::string::npos) << field << " in\n" << all;
  }
}

TEST(JamCrc, KnownValues) {
  // Through the index records of a base holding one message to each name.
  ScratchDir dir;
  std::string base = dir / "crc";
  Area* area = openAreaOrNull(base, kAreaCreate, kAreaTypeJam);
  ASSERT_NE(area, nullptr);
  struct Case {
    const char* to;
    uint32_t crc;
  } cases[] = {{"All", 0xC4E78E22}, {"all", 0xC4E78E22}, {"ALL", 0xC4E78E22}, {"Sysop", 0x754FADB6}, {"", 0xFFFFFFFF}};
  for (const Case& c : cases) ASSERT_TRUE(post(area, header(c.to, "x"), "", "x\r"));
  ASSERT_TRUE(closeArea(area).ok());
  std::string jdx = readFile(base + ".jdx");
  ASSERT_EQ(jdx.size(), sizeof cases / sizeof cases[0] * 8);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++)
    EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(jdx.data()) + 8 * k), cases[k].crc) << cases[k].to;
}

}  // namespace

namespace {

// Bases from other programs are outside bytes: whatever a single byte of
// them says, opening, listing, reading and checking must refuse or read, and
// never run past a buffer or allocate what a length field claims (run under
// the sanitizers in CI).
TEST_F(JamBytes, AnyDamagedByteIsRefusedOrReadWithoutHarm) {
  ASSERT_TRUE(postFirst(base));
  ASSERT_TRUE(postSecond(base));
  for (const char* extension : {".jhr", ".jdx"}) {
    std::string good = readFile(base + extension);
    for (size_t at = 0; at < good.size(); at++) {
      if (at == 24) at = 1024;  // the reserved bytes of the fixed header mean nothing
      std::string damaged = good;
      damaged[at] = '\xFF';
      writeFile(base + extension, damaged);
      ReadBack area = readBack(base, kAreaTypeJam);
      EXPECT_LE(area.messages.size(), 2u) << extension << " byte " << at;
    }
    writeFile(base + extension, good);
  }
  EXPECT_EQ(readBack(base, kAreaTypeJam).problems, std::vector<std::string>{});
}

}  // namespace
