// Control lines and the address and attribute parsers they share with the
// command line.
#include "input/control_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A line as the command line would hand it on: from no file.
bool isControlLine(const std::string& line) { return parseControlLine(line.c_str(), LineSource{}).isControlLine; }

struct ControlLineTest : ::testing::Test {
  void SetUp() override { resetSettings(); }
};

struct LineCase {
  const char* line;
  bool accepted;
  const char* toName;  // expected toName afterwards
};

TEST_F(ControlLineTest, GrammarDecidesWhatIsAControlLine) {
  const LineCase cases[] = {
      {"", false, "All"},
      {" \t\r\n", false, "All"},
      {"To:", false, "All"},
      {"To:\n", false, "All"},
      {"To: \t \n", false, "All"},
      {"To: \f", false, "All"},
      {"To:\t\t Sysop\n", true, "Sysop"},
      {"to: Sysop\r\n", true, "Sysop"},
      {"TO: Sysop", true, "Sysop"},
      {"To:Sysop", false, "All"},
      {"To : Sysop", false, "All"},
      {"To:: Sysop", false, "All"},
      {" \tTo: Sysop", true, "Sysop"},
      {"To: John\rDoe", true, "John"},
      {"To:\r\nSysop", true, "Sysop"},
      {";To: Sysop", false, "All"},
      {"Bogus: Sysop", false, "All"},
  };
  for (const LineCase& c : cases) {
    resetSettings();
    std::string before = c.line;
    EXPECT_EQ(isControlLine(c.line), c.accepted) << '"' << c.line << '"';
    EXPECT_STREQ(settings.toName, c.toName) << '"' << c.line << '"';
    EXPECT_EQ(before, c.line);  // the caller's line is never changed
  }
}

TEST_F(ControlLineTest, ValuesKeepInnerTextAndLoseTrailingSpace) {
  EXPECT_TRUE(isControlLine("Subj: Re: minutes\n"));
  EXPECT_STREQ(settings.subject, "Re: minutes");
  EXPECT_TRUE(isControlLine("From: John_Smith"));
  EXPECT_STREQ(settings.fromName, "John_Smith");
  EXPECT_TRUE(isControlLine(" Origin: Two  blanks  inside   \n"));
  EXPECT_STREQ(settings.originText, "Two  blanks  inside");
  EXPECT_TRUE(isControlLine("Charset: LATIN-1"));
  EXPECT_STREQ(settings.charsetName, "LATIN-1");
}

// Names, subject and origin are kept whole: they are cut to their fields
// once they are in the area's charset (recodePosting). Other values are cut here.
TEST_F(ControlLineTest, LongValuesAreCutToTheirFields) {
  std::string forty(40, 'n');
  EXPECT_TRUE(isControlLine(("To: " + forty).c_str()));
  EXPECT_EQ(std::string(settings.toName), forty);
  EXPECT_TRUE(isControlLine(("Charset: " + std::string(90, 'c')).c_str()));
  EXPECT_EQ(std::strlen(settings.charsetName), 79u);
  EXPECT_TRUE(isControlLine(("Area: " + std::string(90, 'a')).c_str()));
  EXPECT_EQ(settings.areaPath.size(), 78u);
  EXPECT_TRUE(isControlLine(("To: " + std::string(34, 'x') + " yz").c_str()));
  EXPECT_EQ(std::string(settings.toName), std::string(34, 'x') + " yz");
}

TEST_F(ControlLineTest, OverlongLineIsHandledWithoutOverrun) {
  std::string line = "Subj: " + std::string(1000, 's');
  EXPECT_TRUE(isControlLine(line.c_str()));
  EXPECT_LE(std::strlen(settings.subject), size_t(kTextFieldRoom));
}

TEST_F(ControlLineTest, AreaLosesTrailingSeparators) {
  EXPECT_TRUE(isControlLine("Area: C:\\MAIL\\NEWS\\\\"));
  EXPECT_EQ(settings.areaPath, "C:\\MAIL\\NEWS");
  EXPECT_TRUE(isControlLine("Area: /var/fido/news/"));
  EXPECT_EQ(settings.areaPath, "/var/fido/news");
  EXPECT_TRUE(isControlLine("Area: \\"));
  EXPECT_EQ(settings.areaPath, "");
  EXPECT_TRUE(isControlLine("Area: $/var/fido/echo"));
  EXPECT_EQ(settings.areaPath, "$/var/fido/echo");
}

TEST_F(ControlLineTest, SequencerNamesTheStateFileWhole) {
  EXPECT_TRUE(isControlLine("sequencer:\t/var/lib/quillox/msgid serial  \r\n"));
  EXPECT_EQ(settings.sequencerPath, "/var/lib/quillox/msgid serial");
  EXPECT_FALSE(isControlLine("Sequencer:   "));  // no value: the line changes nothing
  EXPECT_EQ(settings.sequencerPath, "/var/lib/quillox/msgid serial");
}

TEST_F(ControlLineTest, AddressLinesCountAndKeepTheZone) {
  EXPECT_TRUE(isControlLine("Address: 2:240/5"));
  EXPECT_TRUE(isControlLine("Address: 241/6.1"));
  EXPECT_EQ(settings.addressCount, 2);
  EXPECT_EQ(settings.myAddress.zone, 2);
  EXPECT_EQ(settings.myAddress.net, 241);
  EXPECT_EQ(settings.myAddress.node, 6);
  EXPECT_EQ(settings.myAddress.point, 1);
}

TEST_F(ControlLineTest, NetmailTakesTheZoneOfTheMomentAndSetsNetmail) {
  EXPECT_TRUE(isControlLine("Netmail: 246/1"));
  EXPECT_EQ(settings.destAddress.zone, 0);
  EXPECT_EQ(settings.isNetmail, 1);
  EXPECT_TRUE(isControlLine("Address: 3:240/5"));
  EXPECT_EQ(settings.destAddress.zone, 0);  // a later Address: line does not change it
  EXPECT_TRUE(isControlLine("Netmail: 246/1.4"));
  EXPECT_EQ(settings.destAddress.zone, 3);
  EXPECT_EQ(settings.destAddress.point, 4);
}

struct AddressCase {
  const char* text;
  int zone, net, node, point;  // zone -1: the zone of myAddress (7 here); -2: refused
};

// The proper forms, partial ones included, are read as ever; a text that is
// plainly no address is refused and leaves the target as it was.
TEST(NetAddressTest, WorkedTable) {
  const int no = -2;
  const AddressCase cases[] = {
      {"2:240/5", 2, 240, 5, 0},
      {"2:240/5.1", 2, 240, 5, 1},
      {"240/5", -1, 240, 5, 0},
      {"5", -1, 0, 5, 0},
      {"5.1", -1, 0, 5, 1},
      {"2:5", 2, 0, 5, 0},
      {"2:240", 2, 0, 240, 0},
      {"2: 240/ 5", 2, 240, 5, 0},
      {"2:240/5 \t", 2, 240, 5, 0},
      {"2:240/5.1@fidonet", 2, 240, 5, 1},
      {"240/5@fido.net ", -1, 240, 5, 0},
      {"65535:65535/65535.65535", 65535, 65535, 65535, 65535},
      {"0002:0/0", 2, 0, 0, 0},
      // no digit at all
      {"", no, 0, 0, 0},
      {"abc", no, 0, 0, 0},
      {":/.", no, 0, 0, 0},
      {"   ", no, 0, 0, 0},
      {"@fidonet", no, 0, 0, 0},
      // a sign, or a number beyond 16 bits
      {"-1", no, 0, 0, 0},
      {"+3:-2/+1", no, 0, 0, 0},
      {"-1:-1/-1", no, 0, 0, 0},
      {"70000", no, 0, 0, 0},
      {"99999:99999/99999", no, 0, 0, 0},
      {"2:240/65536", no, 0, 0, 0},
      {"2:240/5"
       "99999999999999999999",
       no, 0, 0, 0},
      // a field without digits, or text after the address
      {"2:x/5", no, 0, 0, 0},
      {"1.2/3", no, 0, 0, 0},
      {"240/5:2", no, 0, 0, 0},
      {"2:240/5.1.7", no, 0, 0, 0},
      {"2:240/5 home", no, 0, 0, 0},
      {"2:240/", no, 0, 0, 0},
      {"2:/5", no, 0, 0, 0},
      {"2:240/5.", no, 0, 0, 0},
      {"2:240/5@", no, 0, 0, 0},
      {"12 messages routed this week", no, 0, 0, 0},
      {"2 :240/5", no, 0, 0, 0},
  };
  for (const AddressCase& c : cases) {
    resetSettings();
    settings.myAddress = {7, 1, 1, 1};
    NetAddress out{9, 9, 9, 9};
    bool accepted = parseNetAddress(c.text, &out);
    EXPECT_EQ(accepted, c.zone != no) << c.text;
    NetAddress expected = c.zone == no ? NetAddress{9, 9, 9, 9}
                                       : NetAddress{uint16_t(c.zone < 0 ? 7 : c.zone), uint16_t(c.net),
                                                    uint16_t(c.node), uint16_t(c.point)};
    EXPECT_EQ(out.zone, expected.zone) << c.text;
    EXPECT_EQ(out.net, expected.net) << c.text;
    EXPECT_EQ(out.node, expected.node) << c.text;
    EXPECT_EQ(out.point, expected.point) << c.text;
  }
}

// A refused value is still a control line (it is used up, never body text);
// it changes nothing, and the line hands it back placed where it stood: two
// lines of two files each name their own file and line.
TEST_F(ControlLineTest, RefusedAddressLinesChangeNothingAndNameTheirPlace) {
  ControlLineResult netmail = parseControlLine("Netmail: 12 messages routed this week", LineSource{"/etc/q.cfg", 12});
  ControlLineResult address = parseControlLine("Address: 2:240/x", LineSource{"news.txt", 3});
  EXPECT_TRUE(netmail.isControlLine);
  EXPECT_TRUE(address.isControlLine);
  EXPECT_EQ(settings.isNetmail, 0);
  EXPECT_EQ(settings.addressCount, 0);
  const struct {
    const ControlLineResult& result;
    const char* source;
    const char* value;
    const char* file;
    int line;
  } expected[] = {{netmail, "Netmail: line", "12 messages routed this week", "/etc/q.cfg", 12},
                  {address, "Address: line", "2:240/x", "news.txt", 3}};
  for (const auto& e : expected) {
    const Refusal& refused = e.result.refusal;
    EXPECT_EQ(refused.kind, RefusalKind::address);
    EXPECT_EQ(refused.source, e.source);
    EXPECT_EQ(refused.value, e.value);
    EXPECT_EQ(refused.file, e.file);
    EXPECT_EQ(refused.line, e.line);
  }
  // A line that is taken, or no control line at all, refuses nothing.
  EXPECT_EQ(parseControlLine("Address: 2:240/5", LineSource{"news.txt", 4}).refusal.source, "");
  EXPECT_EQ(parseControlLine("Hello", LineSource{"news.txt", 5}).refusal.source, "");
}

TEST(NetAddressTest, WithoutZoneMyAddressKeepsItsOwnZone) {
  resetSettings();
  settings.myAddress = {2, 240, 5, 0};
  parseNetAddress("241/7", &settings.myAddress);
  EXPECT_EQ(settings.myAddress.zone, 2);
  EXPECT_EQ(settings.myAddress.net, 241);
}

struct AttrCase {
  uint32_t start;
  const char* letters;
  uint32_t expected;
};

TEST(AttributeLettersTest, SetAndExclude) {
  const AttrCase cases[] = {
      {0x0100, "c", 0x0102},  {0x0100, "ch", 0x0300},      {0x0100, "hc", 0x0102},
      {0x0100, "PK", 0x0181}, {0x0100, "private", 0x0901}, {0x0100, "x", 0x0100},
      {0x0100, "fu", 0x8110}, {0x0102, "h", 0x0300},       {0x0100, "\xe9k", 0x0180},
  };
  for (const AttrCase& c : cases) {
    resetSettings();
    settings.attributes = c.start;
    std::string letters = c.letters;
    applyAttributeLetters(letters.data());
    EXPECT_EQ(settings.attributes, c.expected) << c.letters;
  }
  std::string mixed = "PkH\xC9";
  applyAttributeLetters(mixed.data());
  EXPECT_EQ(mixed, "pkh\xC9");  // A-Z lower-cased in place, high bytes left alone
}

TEST_F(ControlLineTest, AttrLinesAddUp) {
  EXPECT_TRUE(isControlLine("Attr: c"));
  EXPECT_TRUE(isControlLine("Attr: pk"));
  EXPECT_TRUE(isControlLine("Attr: x"));
  EXPECT_EQ(settings.attributes, kAttrLocal | kAttrCrash | kAttrPrivate | kAttrKillSent);
}

}  // namespace

namespace {

TEST_F(ControlLineTest, PacketKeywordsTagDestinationAndPassword) {
  EXPECT_EQ(settings.packetToSet, 0);
  EXPECT_STREQ(settings.echoTag, "");
  EXPECT_TRUE(isControlLine("Address: 2:240/5"));
  EXPECT_TRUE(isControlLine("tag: FIDO.NEWS"));
  EXPECT_STREQ(settings.echoTag, "FIDO.NEWS");
  EXPECT_TRUE(isControlLine("PacketTo: 240/1.3"));  // zone of the moment, as for Netmail:
  EXPECT_EQ(settings.packetToSet, 1);
  EXPECT_EQ(settings.packetTo.zone, 2);
  EXPECT_EQ(settings.packetTo.net, 240);
  EXPECT_EQ(settings.packetTo.node, 1);
  EXPECT_EQ(settings.packetTo.point, 3);
  EXPECT_TRUE(isControlLine("PacketPassword: Secret"));
  EXPECT_STREQ(settings.packetPassword, "Secret");
  // A longer password is cut to its field, 8 characters (a tag is refused instead).
  EXPECT_TRUE(isControlLine("PacketPassword: 123456789"));
  EXPECT_STREQ(settings.packetPassword, "12345678");
  EXPECT_EQ(settings.isNetmail, 0);  // a packet destination is no netmail address
}

// The keywords a Unix node needs around the post: log, lock wait, tosser, time zone.
TEST(UnixControlLineTest, KeywordsSetTheirFields) {
  resetSettings();
  EXPECT_EQ(settings.lockWaitSeconds, 30);
  EXPECT_EQ(settings.tzUtc, 0);
  EXPECT_TRUE(isControlLine("LogFile: /var/log/fido/quillox.log"));
  EXPECT_EQ(settings.logPath, "/var/log/fido/quillox.log");
  EXPECT_TRUE(isControlLine("tag: LOCAL.NEWS"));
  EXPECT_STREQ(settings.echoTag, "LOCAL.NEWS");
  EXPECT_TRUE(isControlLine("TossLog: /var/spool/fido/echotoss.log"));
  EXPECT_EQ(settings.tossLogPath, "/var/spool/fido/echotoss.log");
  EXPECT_TRUE(isControlLine("Flag: /var/spool/fido/scan.flag"));
  EXPECT_EQ(settings.flagPath, "/var/spool/fido/scan.flag");
}

// Values of the keywords this program added are taken as written or refused:
// the first refusal is kept with its line, and the field keeps what it had.
struct ValueCase {
  const char* line;
  bool taken;
};

TEST(UnixControlLineTest, ValuesAreTakenAsWrittenOrRefused) {
  const ValueCase cases[] = {
      {"LockWait: 0", true},      {"LockWait: 5", true},     {"LockWait: 3600", true},
      {"LockWait: 3601", false},  {"LockWait: abc", false},  {"LockWait: -1", false},
      {"LockWait: 0x10", false},  {"LockWait: 1e3", false},  {"LockWait: 99999999999999999999", false},
      {"LockWait: +5", false},    {"LockWait: 5 s", false},  {"TzUtc: yes", true},
      {"TZUTC: No", true},        {"TzUtc: ja", false},      {"TzUtc: on", false},
      {"TzUtc: 1", false},        {"Tag: LOCAL.NEWS", true}, {"Tag: R50.SYSOP_CHAT-2", true},
      {"Tag: TWO WORDS", false},  {"Tag: TAB\tBED", false},  {"Tag: CTRL\x01A", false},
      {"Tag: AREA:FOO", false},   {"Tag: ../etc", false},    {"Tag: BACK\\SLASH", false},
      {"Tag: UMLAUT\xC4", false},
  };
  for (const ValueCase& c : cases) {
    resetSettings();
    PostSettings before = settings;
    ControlLineResult result = parseControlLine(c.line, LineSource{"q.cfg", 7});
    EXPECT_TRUE(result.isControlLine) << c.line;  // a known keyword with a value is used up
    EXPECT_EQ(result.refusal.source.empty(), c.taken) << c.line;
    if (c.taken) continue;
    EXPECT_EQ(result.refusal.kind, RefusalKind::value) << c.line;
    EXPECT_EQ(result.refusal.file, "q.cfg") << c.line;
    EXPECT_EQ(result.refusal.line, 7) << c.line;
    EXPECT_EQ(settings.lockWaitSeconds, before.lockWaitSeconds) << c.line;
    EXPECT_EQ(settings.tzUtc, before.tzUtc) << c.line;
    EXPECT_STREQ(settings.echoTag, "") << c.line;
  }
  resetSettings();
  EXPECT_TRUE(isControlLine("LockWait: 12"));
  EXPECT_EQ(settings.lockWaitSeconds, 12);
  EXPECT_TRUE(isControlLine("TzUtc: YES"));
  EXPECT_EQ(settings.tzUtc, 1);
  // A tag longer than its field is refused, not cut into another tag.
  ControlLineResult longest = parseControlLine(("Tag: " + std::string(71, 'T')).c_str(), LineSource{});
  EXPECT_EQ(std::string(settings.echoTag), std::string(71, 'T'));
  EXPECT_TRUE(longest.refusal.source.empty());
  ControlLineResult tooLong = parseControlLine(("Tag: " + std::string(72, 'U')).c_str(), LineSource{});
  EXPECT_EQ(tooLong.refusal.source, "Tag: line");
  EXPECT_EQ(tooLong.refusal.why, "an echo tag: 1 to 71 printable ASCII characters, no blank, \":\", \"/\" or \"\\\"");
  EXPECT_EQ(std::string(settings.echoTag), std::string(71, 'T'));
}

TEST(UnixControlLineTest, KeywordsAreKnownAndConfigurationOnlyOnesNamed) {
  for (const char* word :
       {"To:", "from:", "SUBJ:", "Origin:", "Charset:", "Address:", "Attr:", "Area:", "Netmail:", "Tag:"}) {
    EXPECT_TRUE(isKnownKeyword(word)) << word;
    EXPECT_FALSE(isConfigurationOnly(word)) << word;
  }
  for (const char* word :
       {"LogFile:", "TossLog:", "Flag:", "Sequencer:", "LockWait:", "PacketTo:", "PacketPassword:", "tzutc:"}) {
    EXPECT_TRUE(isKnownKeyword(word)) << word;
    EXPECT_TRUE(isConfigurationOnly(word)) << word;
  }
  EXPECT_FALSE(isKnownKeyword("Adress:"));
  EXPECT_FALSE(isKnownKeyword("To"));
  EXPECT_EQ(controlLineKeyword("  Orgin: My BBS\n"), "Orgin:");
  EXPECT_EQ(controlLineKeyword("Netmail:\n"), "");
  EXPECT_EQ(strayKeyword("Netmail:\n"), "Netmail:");
  EXPECT_EQ(strayKeyword("From:Sysop\n"), "From:Sysop");
  EXPECT_EQ(strayKeyword("From: Sysop\n"), "");
  EXPECT_EQ(strayKeyword("Hello there\n"), "");
}

}  // namespace
