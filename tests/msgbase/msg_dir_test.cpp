// *.MSG directories: opening, numbering of new messages, reading back
// (including files another program wrote) and the structural check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

namespace {

// The two area types differ by one flag: kEchoType adds kAreaTypeEchomail, and kNetType is the
// bare directory type. The tests below depend on that flag. With it, 1.msg is not listed as a
// message and addresses come back without zone or point; without it, 1.msg is listed and INTL,
// FMPT and TOPT fill the address in.
constexpr int kEchoType = kAreaTypeMsgDir + kAreaTypeEchomail;
constexpr int kNetType = kAreaTypeMsgDir;

// Addresses are four 16-bit fields at byte offsets 0, 2, 4 and 6: zone, net, node and point, here
// 2:240/5 to 2:240/1. The memset matters because the tests compare whole fields with memcmp, so
// what is not set here (points, arrival date) must be zero. The date words pack day, month << 5
// and years since 1980 << 9, then hour << 11 and minute << 5: 0x1A63 is 3 March 1993 and 0x70A3 is
// 14:05. The subject is copied unchecked and must fit its field.
MessageHeader simpleHeader(const char* subject) {
  MessageHeader h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.fromName, "Writer");
  std::strcpy(h.toName, "Reader");
  std::strcpy(h.subject, subject);
  writeU16(h.origin + 0, 2);
  writeU16(h.origin + 2, 240);
  writeU16(h.origin + 4, 5);
  writeU16(h.destination + 0, 2);
  writeU16(h.destination + 2, 240);
  writeU16(h.destination + 4, 1);
  writeU32(h.attributes, 0x100);
  writeU16(h.dateWritten, 0x1A63);
  writeU16(h.dateWritten + 2, 0x70A3);
  return h;
}

// Writes one message in two calls: the first carries the header, the control text and the total
// text length but no text, the second appends the text. Both lengths count the terminating NUL
// that c_str() supplies, so "t\r" is announced and written as 3 bytes.
bool postInto(Area* area, const MessageHeader& h, const std::string& control, const std::string& text) {
  Message* m = createMessage(area, 0, 0);
  uint32_t n = uint32_t(text.size() + 1);
  bool ok = writeMessage(m, 0, &h, nullptr, 0, n, uint32_t(control.size() + 1), control.c_str()).ok() &&
            writeMessage(m, 1, nullptr, text.c_str(), n, n, 0, nullptr).ok();
  // closeMessage stands on the left of && so that it runs even when a write failed; the other way
  // round, a failed write would leave the message open.
  return closeMessage(m).ok() && ok;
}

// The result includes the status of closeArea, because a staged message reaches the directory only
// when the area commits it. A caller may therefore look for the new file as soon as this returns
// true.
bool post(const std::string& dir, int type, const char* subject) {
  Area* area = openAreaOrNull(dir.c_str(), kAreaOpenExisting, type);
  if (!area) return false;
  bool ok = postInto(area, simpleHeader(subject), "\x01MSGID: 2:240/5 00000001", "text\r");
  return closeArea(area).ok() && ok;
}

// Sorted so that the result can be compared with a literal list. The order is by bytes, so
// "10.msg" sorts before "2.msg" and "7.MSG" before "7.msg"; expected lists must be sorted the same
// way.
std::vector<std::string> sortedEntries(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(listDirectory(dir, &names).ok());
  std::sort(names.begin(), names.end());
  return names;
}

// A stored message as another program might write it: FTS layout with zeros
// in 176-183, kludges first.
std::string foreignMessage(const std::string& text) {
  // Starting from 190 zero bytes terminates each name without copying a NUL and leaves both zones
  // zero, so a reader can learn the zones only from an INTL line in the text.
  std::string h(190, '\0');
  std::memcpy(&h[0], "Al Sender", 9);
  std::memcpy(&h[36], "Bo Receiver", 11);
  std::memcpy(&h[72], "Net subj", 8);
  std::memcpy(&h[144], "16 Dec 26  15:20:00", 19);
  h[166] = 6;                       // destNode
  h[168] = 5;                       // origNode
  // Numbers are stored low byte first: 240 fits in one byte, while 345 is 0x159 and becomes 0x59
  // followed by 1.
  h[172] = char(240);               // origNet
  h[174] = char(0x59), h[175] = 1;  // destNet 345
  h[186] = 0x01, h[187] = 0x01;     // Private | Local
  return h + text + '\0';
}

TEST(MsgDirOpen, ExistingMissingAndCreated) {
  ScratchDir scratch;
  makeDirs(scratch / "NetMail");
  writeFile(scratch / "plainfile", "x");
  // Create mode makes just the last path component: it neither turns a plain file into an area nor
  // makes a missing parent directory.
  struct Case {
    std::string path;
    int mode;
    bool opens;
  } cases[] = {
      {scratch / "NetMail", kAreaOpenExisting, true},
      {scratch / "netmail", kAreaOpenExisting, true},  // found without regard to case
      {scratch / "NETMAIL/", kAreaOpenExisting, true},
      {scratch / "missing", kAreaOpenExisting, false},
      {scratch / "plainfile", kAreaCreate, false},
      {scratch / "nested/missing", kAreaCreate, false},
      {scratch / "fresh", kAreaCreate, true},
  };
  for (const Case& c : cases) {
    Area* area = openAreaOrNull(c.path.c_str(), c.mode, kEchoType);
    EXPECT_EQ(area != nullptr, c.opens) << c.path;
    if (area) {
      EXPECT_TRUE(closeArea(area).ok());
    }
  }
  EXPECT_TRUE(isDirectory(scratch / "fresh"));
  // Opening the new directory again without create mode, and locking it, shows that creation left
  // an area that can be posted to, not just a directory entry.
  Area* fresh = openAreaOrNull((scratch / "fresh").c_str(), kAreaOpenExisting, kEchoType);
  EXPECT_TRUE(lockArea(fresh).ok());
  EXPECT_TRUE(closeArea(fresh).ok());
}

// The number after the highest N.msg (any case, leading zeros count), never 1;
// other names are ignored.
TEST(MsgDirNumbering, NextNumberFromDirectoryEntries) {
  // In the long list 7.MSG is the highest name that counts, so the new file is 8.msg: 12.txt,
  // 30.msg.bak, x40.msg and 50 do not have the form N.msg.
  struct Case {
    std::vector<std::string> existing;
    int type;
    std::string created;
  } cases[] = {
      {{}, kEchoType, "2.msg"},
      {{}, kNetType, "2.msg"},
      {{"1.msg"}, kNetType, "2.msg"},
      {{"2.msg"}, kEchoType, "3.msg"},
      {{"2.msg", "7.MSG"}, kEchoType, "8.msg"},
      {{"2.msg", "7.MSG", "junk.msg", "12.txt", "30.msg.bak", "x40.msg", "50", ".msg", "quillox-77.tmp"},
       kEchoType,
       "8.msg"},
      {{"009.msg"}, kEchoType, "10.msg"},
      {{"3.Msg", "99999999999999.msg"}, kEchoType, "4.msg"},  // beyond 32 bits: ignored
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    for (const std::string& name : c.existing) writeFile(scratch / name, "x");
    ASSERT_TRUE(post(scratch.path, c.type, "numbered"));
    // The expected listing is every earlier file plus the new one, so the test also fails if
    // posting leaves a temporary file behind or removes one that was there, such as the fresh
    // quillox-77.tmp.
    std::vector<std::string> expected = c.existing;
    expected.push_back(c.created);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedEntries(scratch.path), expected) << c.created;
    EXPECT_EQ(readFile(scratch / c.created).substr(72, 8), std::string("numbered"));
  }
}

TEST(MsgDirNumbering, SuccessiveMessagesCountUpAndNothingIsOverwritten) {
  ScratchDir scratch;
  Area* area = openAreaOrNull(scratch.path.c_str(), kAreaOpenExisting, kEchoType);
  ASSERT_TRUE(area);
  // All three are posted before the area is closed, so numbering has to count messages that are
  // staged but not yet in the directory; otherwise they would all claim 2.msg.
  for (const char* subject : {"one", "two", "three"}) ASSERT_TRUE(postInto(area, simpleHeader(subject), "", "t\r"));
  ASSERT_TRUE(closeArea(area).ok());
  EXPECT_EQ(sortedEntries(scratch.path), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  // Six bytes are compared so that the NUL after the five letters of the subject is checked too.
  EXPECT_EQ(readFile(scratch / "4.msg").substr(72, 6), std::string("three") + '\0');
}

TEST(MsgDirRead, RoundTripNetmail) {
  ScratchDir scratch;
  MessageHeader h = simpleHeader("Round trip");
  // Different zones and nonzero points make the address need all three kludges: the header below
  // goes from 2:240/5.3 to 3:240/1.9.
  writeU16(h.origin + 6, 3);
  writeU16(h.destination + 0, 3);
  writeU16(h.destination + 6, 9);
  writeU32(h.attributes, 0x00020183);  // UMSGID has no *.MSG form and is dropped
  writeU16(h.dateArrived, 0x1A64);
  writeU16(h.dateArrived + 2, 0x70A4);
  Area* area = openAreaOrNull(scratch.path.c_str(), kAreaOpenExisting, kNetType);
  ASSERT_TRUE(area);
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
  // "\x01CHRS" would read the C as part of the escape. FMPT needs the same split further down;
  // MSGID, INTL and TOPT do not begin with a hex digit.
  ASSERT_TRUE(postInto(area, h,
                       "\x01MSGID: 2:240/5.3 0000007b\x01"
                       "CHRS: LATIN-1 2",
                       "Line 1\rLine 2\r"));
  // A staged message joins the directory when the area commits it.
  ASSERT_TRUE(closeArea(area).ok());
  area = openAreaOrNull(scratch.path.c_str(), kAreaOpenExisting, kNetType);
  ASSERT_TRUE(area);
  std::vector<uint32_t> numbers;
  ASSERT_TRUE(listMessages(area, &numbers).ok());
  ASSERT_EQ(numbers, std::vector<uint32_t>{2});
  StoredMessage m;
  ASSERT_TRUE(readMessage(area, 2, &m).ok());
  EXPECT_EQ(m.number, 2u);
  EXPECT_STREQ(m.header.fromName, "Writer");
  EXPECT_STREQ(m.header.subject, "Round trip");
  MessageHeader expected = h;
  writeU32(expected.attributes, 0x0183);
  EXPECT_EQ(std::memcmp(m.header.origin, expected.origin, 8), 0);
  EXPECT_EQ(std::memcmp(m.header.destination, expected.destination, 8), 0);
  EXPECT_EQ(std::memcmp(m.header.attributes, expected.attributes, 4), 0);
  // Eight bytes from dateWritten run on into dateArrived, so this relies on the two fields being
  // adjacent in MessageHeader.
  EXPECT_EQ(std::memcmp(m.header.dateWritten, expected.dateWritten, 8), 0);  // written and arrived
  // The address lines are put in front of the control text that was posted, with the destination
  // first in INTL.
  EXPECT_EQ(m.control,
            "\x01INTL 3:240/1 2:240/5\x01"
            "FMPT 3\x01TOPT 9\x01MSGID: 2:240/5.3 0000007b\x01"
            "CHRS: LATIN-1 2");
  EXPECT_EQ(m.text, "Line 1\rLine 2\r");
  EXPECT_TRUE(closeArea(area).ok());
}

TEST(MsgDirRead, MessageWrittenByAnotherProgram) {
  ScratchDir scratch;
  // The kludge lines end in "\r\n" or "\r" on purpose: both endings must vanish from the control
  // text, where \x01 alone separates the entries.
  writeFile(scratch / "5.MSG", foreignMessage("\x01INTL 2:345/6 2:240/5\r\n\x01"
                                              "FMPT 3\r\x01TOPT 7\r\x01MSGID: x 1\rHello\r\x01PATH: 1\r"));
  for (int type : {kNetType, kEchoType}) {
    Area* area = openAreaOrNull(scratch.path.c_str(), kAreaOpenExisting, type);
    ASSERT_TRUE(area);
    StoredMessage m;
    ASSERT_TRUE(readMessage(area, 5, &m).ok());
    EXPECT_STREQ(m.header.toName, "Bo Receiver");
    // The same file is read as both types. As netmail it yields 2:240/5.3 to 2:345/6.7; as
    // echomail zone and point stay 0, though the kludges are still returned in the control text.
    bool net = type == kNetType;
    EXPECT_EQ(readU16(m.header.origin + 0), net ? 2 : 0);
    EXPECT_EQ(readU16(m.header.origin + 2), 240);
    EXPECT_EQ(readU16(m.header.origin + 4), 5);
    EXPECT_EQ(readU16(m.header.origin + 6), net ? 3 : 0);
    EXPECT_EQ(readU16(m.header.destination + 0), net ? 2 : 0);
    EXPECT_EQ(readU16(m.header.destination + 2), 345);
    EXPECT_EQ(readU16(m.header.destination + 4), 6);
    EXPECT_EQ(readU16(m.header.destination + 6), net ? 7 : 0);
    EXPECT_EQ(readU32(m.header.attributes), 0x0101u);
    // No Opus stamps: the date comes from the date string (16 Dec 2026 15:20:00).
    EXPECT_EQ(readU16(m.header.dateWritten), 16 | (12 << 5) | (46 << 9));
    EXPECT_EQ(readU16(m.header.dateWritten + 2), (15 << 11) | (20 << 5));
    // Only the leading ^A lines are control; a later one stays in the text.
    EXPECT_EQ(m.control,
              "\x01INTL 2:345/6 2:240/5\x01"
              "FMPT 3\x01TOPT 7\x01MSGID: x 1");
    EXPECT_EQ(m.text, "Hello\r\x01PATH: 1\r");
    EXPECT_FALSE(readMessage(area, 6, &m).ok());
    EXPECT_TRUE(closeArea(area).ok());
  }
}

// Echo areas keep a scanner's high-water mark in 1.msg: not a message there.
TEST(MsgDirList, AscendingWellFormedNumbersOnly) {
  // 10.msg and 010.msg would both give 10, but a name with a leading zero is not listed, so 10
  // appears once. Such a name still counts when the next number is chosen. The lists are compared
  // unsorted, so the order must be numeric: by name, 10 would come before 2.
  ScratchDir scratch;
  for (const char* name : {"1.msg", "10.msg", "9.MSG", "2.msg", "010.msg", "0.msg", "x.msg", "quillox-5.tmp"})
    writeFile(scratch / name, foreignMessage("t\r"));
  struct Case {
    int type;
    std::vector<uint32_t> numbers;
  } cases[] = {{kEchoType, {2, 9, 10}}, {kNetType, {1, 2, 9, 10}}};
  for (const Case& c : cases) {
    Area* area = openAreaOrNull(scratch.path.c_str(), kAreaOpenExisting, c.type);
    ASSERT_TRUE(area);
    std::vector<uint32_t> numbers;
    ASSERT_TRUE(listMessages(area, &numbers).ok());
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_TRUE(closeArea(area).ok());
  }
}

TEST(MsgDirCheck, FindsDamageAndAcceptsLeftovers) {
  std::string good = foreignMessage("fine\r");
  std::string longName = good;
  // The from name takes bytes 0 to 35, so 36 letters fill it to the end and leave no room for a
  // NUL.
  std::memset(&longName[0], 'N', 36);
  struct Case {
    std::string name, bytes;
    std::string problem;  // empty: no problem expected
  } cases[] = {
      {"2.msg", good, ""},
      {"3.msg", good.substr(0, 100), "3.msg: 100 bytes, shorter than the 190-byte header"},
      {"4.msg", good.substr(0, good.size() - 1), "4.msg: text has no terminating NUL"},
      {"5.msg", longName, "5.msg: from name is not NUL-terminated"},
      {"06.msg", good, "06.msg: not a message file name"},
      {"0.msg", good, "0.msg: not a message file name"},
      {"quillox-123.tmp", "partial", ""},
      {"1.msg", good.substr(0, 190), ""},  // echo high-water record
      {"notes.txt", "x", ""},
  };
  // Each file gets a directory of its own, so one problem at most is expected and no file can
  // affect the verdict on another.
  for (const Case& c : cases) {
    ScratchDir scratch;
    writeFile(scratch / c.name, c.bytes);
    Area* area = openAreaOrNull(scratch.path.c_str(), kAreaOpenExisting, kEchoType);
    ASSERT_TRUE(area);
    std::vector<std::string> problems = checkArea(area);
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << c.name << ": " << (problems.empty() ? "" : problems[0]);
    } else {
      ASSERT_EQ(problems.size(), 1u) << c.name;
      // Just the beginning is compared, so a problem may go on with further detail after the
      // expected words.
      EXPECT_EQ(problems[0].compare(0, c.problem.size(), c.problem), 0) << problems[0];
    }
    EXPECT_TRUE(closeArea(area).ok());
  }
}

TEST(MsgDirCheck, TwoFilesForOneNumber) {
  ScratchDir scratch;
  writeFile(scratch / "7.msg", foreignMessage("a\r"));
  // The two names differ only in case, so this test needs a case-sensitive file system; elsewhere
  // the second write would replace the first file and there would be nothing to report.
  writeFile(scratch / "7.MSG", foreignMessage("b\r"));
  Area* area = openAreaOrNull(scratch.path.c_str(), kAreaOpenExisting, kEchoType);
  ASSERT_TRUE(area);
  std::vector<std::string> problems = checkArea(area);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("second file for message 7"), std::string::npos) << problems[0];
  std::vector<uint32_t> numbers;
  ASSERT_TRUE(listMessages(area, &numbers).ok());
  // The duplicate is reported by the check, yet the number is listed once.
  EXPECT_EQ(numbers, std::vector<uint32_t>{7});
  EXPECT_TRUE(closeArea(area).ok());
}

}  // namespace
