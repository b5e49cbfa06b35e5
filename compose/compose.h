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

// What every part of one post shares, formatted once when the post begins
// to be written: the parts carry the same date, SPLIT number and control
// lines but for the part number and the MSGID serial.
struct PostStamp {
  int partCount = 1;
  MessageHeader header{};      // every field of a part's record but the attributes and a split subject
  bool subjectInUtf8 = false;  // a split post's subject gives way by whole UTF-8 characters
  std::string msgidHead;       // "\x01MSGID: 2:240/5.7 ", the serial follows
  std::string fixedLines;      // CHRS and TZUTC, as they are set
  std::string splitHead;       // "\x01SPLIT: date @net/node number ", the part number follows
  std::string splitTail;       // "/count +++++++++++"; both SPLIT pieces empty for one part
};

// Formats what the parts of a post of partCount parts, begun at startTime
// with splitNumber, share under the settings.
PostStamp stampPost(int partCount, time_t startTime, int splitNumber);

// Fills header for part partNumber (from 1) of post: the stamp's record, the
// attributes as settings has them now and, for a split post, the part's
// subject.
void buildHeader(MessageHeader& header, const PostStamp& post, int partNumber);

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

// Builds the control lines of part partNumber of post: MSGID with
// msgidSerial, CHRS, TZUTC and, for a post of two parts or more, SPLIT.
void buildControlInfo(ControlInfo& control, const PostStamp& post, int partNumber, uint32_t msgidSerial);

// The split number of a run: the first draw, 0-32767, of a small linear
// congruential generator seeded with seed.
int firstRandomDraw(uint32_t seed);

// Tear line, origin line and SEEN-BY line, each ended by a lone CR, after a
// CR of its own; empty for netmail. At most 140 characters.
constexpr int kTrailerLimit = 140;
std::string buildTrailer();
