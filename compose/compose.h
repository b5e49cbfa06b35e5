// Message building: the header record, control information and echomail
// trailer of each part. Planning the parts lives in part_plan.h, writing them
// in part_writer.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "msgbase/msgbase.h"

// DateStamp and toDateStamp, the packed DOS date of the header record, are
// the message base library's (msgbase/message_header.h).

// One part of a post as its header and control lines name it.
struct PartStamp {
  int partNumber;        // from 1
  int partCount;         // parts of the post
  uint32_t msgidSerial;  // this part's own serial
  time_t startTime;      // when the post began to be written: the date of every part
  int splitNumber;       // the post's SPLIT number, the same in every part
};

// Fills header for the part from the settings. Clears the whole record first.
void buildHeader(MessageHeader& header, const PartStamp& part);

// The control lines (\x01 keyword ": " value, one after another, no line
// ends) of one message. length counts the terminating NUL, as the library
// expects.
constexpr int kControlInfoSize = 272;  // MSGID 40 + CHRS 88 + TZUTC 13 + SPLIT 69 + NUL at most
struct ControlInfo {
  char text[kControlInfoSize];
  uint32_t length;
};

// The MSGID serial clock: (seconds since 1970 x 40 + milliseconds / 25)
// modulo 2^32. It grows by one every 25 ms and comes round only after about
// 3.4 years, so serials of runs close in time do not meet.
uint32_t msgidClock();

// Builds the control lines of the part: MSGID with its serial, CHRS, TZUTC
// and, for a post of two parts or more, SPLIT.
void buildControlInfo(ControlInfo& control, const PartStamp& part);

// The CHRS level of a charset name: 4 for the multi-byte UTF-8 (any case,
// "UTF8" too), 2 for every other (8-bit) charset unless the name gives one.
int charsetLevel(const char* charsetName);

// The split number of a run: the first draw, 0-32767, of a small linear
// congruential generator seeded with seed.
int firstRandomDraw(uint32_t seed);

// Tear line, origin line and SEEN-BY line, each ended by a lone CR, after a
// CR of its own; empty for netmail. At most 140 characters.
constexpr int kTrailerLimit = 140;
std::string buildTrailer();
