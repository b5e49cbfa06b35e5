// What quillox-area check says about a damaged Squish base: each kind of
// damage in plain words (never a field name of the format), with the byte
// offsets a sysop needs to find the spot. The fixture is a hand-made base of
// three messages and one deleted frame on the free chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/msgbase/squish_fixtures.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

using namespace squish_fixture;

namespace {

// The number is decimal and counted from the start of the .sqd. In the undamaged fixture the
// frames start at 256 (first), 526 (free), 797 (middle) and 1070 (last).
std::string byteAt(uint32_t offset) { return "byte " + std::to_string(offset); }

// One row of the damage table. Both functions take the layout read before the damage, so the
// expected line can name where a frame really is even after apply has overwritten the link or
// index record that led to it.
struct Case {
  const char* what;
  void (*apply)(HandBase& b, const Layout& at);
  std::string (*expected)(const Layout& at);  // one line of what check prints
};

const Case kCases[] = {
    {"first frame skips the middle one",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.first + kNext, at.last, 4); },
     [](const Layout&) { return std::string("the message chain holds 2 messages, the header says 3"); }},
    {"middle frame links back to nothing", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kPrev, 0, 4); },
     [](const Layout& at) {
       // The first frame still points forward to the middle one, so the walk arrives from 256 and
       // finds a back link of 0 at 797.
       return "the frame at " + byteAt(at.middle) + " links back to byte 0, but the chain came from " +
              byteAt(at.first);
     }},
    {"middle frame marked as being changed",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kType, 3, 2); },
     [](const Layout& at) {
       return "the frame at " + byteAt(at.middle) + " on the message chain is marked being changed, not as a message";
     }},
    {"middle frame control lines longer than its message",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kCtrlLength, 500, 4); },
     [](const Layout& at) {
       // The message is 238 bytes of message header plus 7 of text, 245 in all, so at most 7 bytes
       // could be control lines.
       return "the frame at " + byteAt(at.middle) +
              " has 500 bytes of control lines, more than its message of 245 bytes leaves after the message header";
     }},
    {"middle index record points at the free frame",
     [](HandBase& b, const Layout& at) { putLe(b.sqi, 12, at.freed, 4); },
     [](const Layout& at) {
       return "index record 2 points at " + byteAt(at.freed) + ", the message chain has message 2 at " +
              byteAt(at.middle);
     }},
    {"middle UMSGID repeats the first", [](HandBase& b, const Layout&) { putLe(b.sqi, 16, 1, 4); },
     [](const Layout&) { return std::string("index record 2 has UMSGID 1, not above the one before it (1)"); }},
    {"middle to-name hash wrong", [](HandBase& b, const Layout&) { putLe(b.sqi, 20, 0x682C, 4); },
     [](const Layout&) {
       // 0x682C is the hash of "All", a valid value in the wrong record, since the middle message
       // is to "Sysop".
       return std::string("index record 2 has the to-name hash 0x0000682C, the message's to-name gives 0x007B0A60");
     }},
    {"free chain loops onto itself", [](HandBase& b, const Layout& at) { putLe(b.sqd, at.freed + kNext, at.freed, 4); },
     [](const Layout& at) { return "the free chain is broken at " + byteAt(at.freed); }},
    {"a free frame dropped from the free chain",
     [](HandBase& b, const Layout& at) {
       // A second free frame (the middle message, deleted) that the chain skips.
       putLe(b.sqd, at.middle + kType, 1, 2);
       // The two live neighbours are linked past the middle frame in both directions, so the
       // message chain is whole and the frame missing from the free chain is what remains wrong.
       putLe(b.sqd, at.first + kNext, at.last, 4);
       putLe(b.sqd, at.last + kPrev, at.first, 4);
       // The message counts drop to 2 to match the shortened chain.
       putLe(b.sqd, 4, 2, 4);
       putLe(b.sqd, 8, 2, 4);
       // Records are 12 bytes, so this keeps the first and third and leaves 24 bytes for the two
       // live messages.
       std::string sqi = b.sqi.substr(0, 12) + b.sqi.substr(24, 12);
       b.sqi = sqi;
     },
     [](const Layout& at) { return "the free frame at " + byteAt(at.middle) + " was dropped from the free chain"; }},
    {"no frame where the chain leads",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.first + kNext, at.first + 1, 4); },
     [](const Layout& at) { return "the message chain leads to " + byteAt(at.first + 1) + ", where no frame starts"; }},
    {"middle frame longer message than frame",
     [](HandBase& b, const Layout& at) { putLe(b.sqd, at.middle + kMsgLength, 5000, 4); },
     [](const Layout& at) {
       return "the frame at " + byteAt(at.middle) + " holds a message of 5000 bytes in a frame of 245 bytes";
     }},
};

TEST(SquishCheck, NamesEachKindOfDamageInPlainWords) {
  ScratchDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    HandBase b = fourFrameBase();
    // Must come before apply: layoutOf takes the middle offset from index bytes 12 to 15, which
    // one case overwrites, and another case cuts the index to 24 bytes, where the last offset was
    // read.
    Layout at = layoutOf(b);
    HandBase before = b;
    c.apply(b, at);
    // Guards against a row that writes the values already there, which would test an intact base.
    ASSERT_TRUE(b.sqd != before.sqd || b.sqi != before.sqi) << "changes nothing";
    writeFile(dir / "base.sqd", b.sqd);
    writeFile(dir / "base.sqi", b.sqi);
    ReadBack read = readBack(dir / "base", kAreaTypeSquish);
    ASSERT_TRUE(read.opened) << read.status.reason;
    std::string all;
    for (const std::string& line : read.problems) all += line + "\n";
    // Other problem lines may appear beside the expected one. The closing newline pins the end of
    // the line, so "byte 79" could not pass for "byte 797".
    EXPECT_NE(all.find(c.expected(at) + "\n"), std::string::npos) << all;
    for (const char* field : kSquishFieldNames)
      EXPECT_EQ(all.find(field), std::string::npos) << field << " in\n" << all;
  }
}

}  // namespace
