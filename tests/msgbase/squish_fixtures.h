// Squish bytes written out by hand from the format tables, for comparing
// against what the library writes and for feeding it bases it did not write.
// Nothing here uses the library's own encoders.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/support/posting.h"

namespace squish_fixture {

// ---- the two messages the byte tests append
// Message 1: to "All", control "\x01MSGID: 2:240/5 0000007b" (24 bytes), text
// "Hello\r" (6 bytes): data = 238 + 24 + 6 = 268 (0x10C); frame at 256,
// next frame at 256 + 28 + 268 = 552 (0x228).
// Message 2: to "Sysop", no control, text "Hi\r" (3 bytes): data = 241 (0xF1);
// frame at 552, end at 552 + 28 + 241 = 821 (0x335).
// Names of header and frame fields that a sysop reading a check line or a
// refusal should never have to know.
inline const char* const kSquishFieldNames[] = {
    "high_msg",   "num_msg",    "sz_sqhdr",  "msg_length", "frame_length", "ctrl_length", "end_frame", "begin_frame",
    "last_frame", "free_frame", "last_free", "prev_frame", "next_frame",   "umsgid",      "uid "};

inline const char* const firstControl = "\x01MSGID: 2:240/5 0000007b";
inline const char* const firstText = "Hello\r";
inline const char* const secondText = "Hi\r";

// clang-format off
// Base header bytes 0..131 (the rest of the 256 bytes are zero), one field
// a line as formats.md lays them out.
// A fresh base: len 256, uid 1, end_frame 256, sz_sqhdr 28.
inline const uint8_t freshBaseHeader[132] = {
    0x00, 0x01, 0x00, 0x00,  // 0 len 256, reserved
    0x00, 0x00, 0x00, 0x00,  // 4 num_msg 0
    0x00, 0x00, 0x00, 0x00,  // 8 high_msg 0
    0x00, 0x00, 0x00, 0x00,  // 12 skip_msg 0
    0x00, 0x00, 0x00, 0x00,  // 16 high_water 0
    0x01, 0x00, 0x00, 0x00,  // 20 uid 1
    // 24 base: 80 bytes, zero
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,  // 104 begin_frame 0
    0x00, 0x00, 0x00, 0x00,  // 108 last_frame 0
    0x00, 0x00, 0x00, 0x00,  // 112 free_frame 0
    0x00, 0x00, 0x00, 0x00,  // 116 last_free 0
    0x00, 0x01, 0x00, 0x00,  // 120 end_frame 256
    0x00, 0x00, 0x00, 0x00,  // 124 max_msg 0
    0x00, 0x00, 0x1C, 0x00,  // 128 keep_days 0, sz_sqhdr 28
};

// After the first message: num_msg = high_msg = 1, uid 2, begin = last = 256,
// end_frame 552.
inline const uint8_t oneMessageBaseHeader[132] = {
    0x00, 0x01, 0x00, 0x00,  // 0 len 256, reserved
    0x01, 0x00, 0x00, 0x00,  // 4 num_msg 1
    0x01, 0x00, 0x00, 0x00,  // 8 high_msg 1
    0x00, 0x00, 0x00, 0x00,  // 12 skip_msg 0
    0x00, 0x00, 0x00, 0x00,  // 16 high_water 0
    0x02, 0x00, 0x00, 0x00,  // 20 uid 2
    // 24 base: 80 bytes, zero
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00,  // 104 begin_frame 256
    0x00, 0x01, 0x00, 0x00,  // 108 last_frame 256
    0x00, 0x00, 0x00, 0x00,  // 112 free_frame 0
    0x00, 0x00, 0x00, 0x00,  // 116 last_free 0
    0x28, 0x02, 0x00, 0x00,  // 120 end_frame 552
    0x00, 0x00, 0x00, 0x00,  // 124 max_msg 0
    0x00, 0x00, 0x1C, 0x00,  // 128 keep_days 0, sz_sqhdr 28
};

// After the second: num_msg = high_msg = 2, uid 3, begin 256, last 552, end 821.
inline const uint8_t twoMessageBaseHeader[132] = {
    0x00, 0x01, 0x00, 0x00,  // 0 len 256, reserved
    0x02, 0x00, 0x00, 0x00,  // 4 num_msg 2
    0x02, 0x00, 0x00, 0x00,  // 8 high_msg 2
    0x00, 0x00, 0x00, 0x00,  // 12 skip_msg 0
    0x00, 0x00, 0x00, 0x00,  // 16 high_water 0
    0x03, 0x00, 0x00, 0x00,  // 20 uid 3
    // 24 base: 80 bytes, zero
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00,  // 104 begin_frame 256
    0x28, 0x02, 0x00, 0x00,  // 108 last_frame 552
    0x00, 0x00, 0x00, 0x00,  // 112 free_frame 0
    0x00, 0x00, 0x00, 0x00,  // 116 last_free 0
    0x35, 0x03, 0x00, 0x00,  // 120 end_frame 821
    0x00, 0x00, 0x00, 0x00,  // 124 max_msg 0
    0x00, 0x00, 0x1C, 0x00,  // 128 keep_days 0, sz_sqhdr 28
};

// Frame header of message 1 while it is the only one.
inline const uint8_t firstFrameAlone[28] = {
    0x53, 0x44, 0xAE, 0xAF,  // id
    0x00, 0x00, 0x00, 0x00,  // next_frame 0
    0x00, 0x00, 0x00, 0x00,  // prev_frame 0
    0x0C, 0x01, 0x00, 0x00,  // frame_length 268
    0x0C, 0x01, 0x00, 0x00,  // msg_length 268
    0x18, 0x00, 0x00, 0x00,  // ctrl_length 24
    0x00, 0x00, 0x00, 0x00,  // frame_type 0, reserved
};

// Frame header of message 1 once message 2 follows it.
inline const uint8_t firstFrameLinked[28] = {
    0x53, 0x44, 0xAE, 0xAF,  // id
    0x28, 0x02, 0x00, 0x00,  // next_frame 552
    0x00, 0x00, 0x00, 0x00,  // prev_frame 0
    0x0C, 0x01, 0x00, 0x00,  // frame_length 268
    0x0C, 0x01, 0x00, 0x00,  // msg_length 268
    0x18, 0x00, 0x00, 0x00,  // ctrl_length 24
    0x00, 0x00, 0x00, 0x00,  // frame_type 0, reserved
};

inline const uint8_t secondFrame[28] = {
    0x53, 0x44, 0xAE, 0xAF,  // id
    0x00, 0x00, 0x00, 0x00,  // next_frame 0
    0x00, 0x01, 0x00, 0x00,  // prev_frame 256
    0xF1, 0x00, 0x00, 0x00,  // frame_length 241
    0xF1, 0x00, 0x00, 0x00,  // msg_length 241
    0x00, 0x00, 0x00, 0x00,  // ctrl_length 0
    0x00, 0x00, 0x00, 0x00,  // frame_type 0, reserved
};

// The .sqi after both messages, one record a line: ofs, umsgid, hash.
inline const uint8_t twoMessageIndex[24] = {
    0x00, 0x01, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,  0x2C, 0x68, 0x00, 0x00,  // 256, 1, hash of "All" 0x0000682C
    0x28, 0x02, 0x00, 0x00,  0x02, 0x00, 0x00, 0x00,  0x60, 0x0A, 0x7B, 0x00,  // 552, 2, hash of "Sysop" 0x007B0A60
};
// clang-format on

// ---- hand-assembled bases the library did not write

inline void putLe(std::string& out, size_t at, uint64_t value, int bytes) {
  if (out.size() < at + size_t(bytes)) out.resize(at + size_t(bytes), '\0');
  for (int i = 0; i < bytes; i++) out[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

inline void putText(std::string& out, size_t at, const std::string& text) {
  if (out.size() < at + text.size()) out.resize(at + text.size(), '\0');
  out.replace(at, text.size(), text);
}

struct HandMessage {
  uint32_t umsgid;  // 0: a deleted message, its frame on the free chain
  std::string to;
  std::string subject;
  std::string control;  // stored as given, with a NUL when the writer stored one
  std::string text;     // likewise
  uint32_t slack;       // unused zero bytes after the text
  uint32_t hash;        // index hash, worked out by hand
};

struct HandBase {
  std::string sqd;
  std::string sqi;
};

// A base of frames laid out in the given order from offset 256, uid `uid`;
// live messages form the message chain and the index, deleted ones the free
// chain, each chain in file order.
inline HandBase handBase(const HandMessage* messages, size_t count, uint32_t uid) {
  HandBase b;
  b.sqd.assign(256, '\0');
  std::vector<uint32_t> at;
  std::vector<size_t> live, freed;  // positions in `messages`
  uint32_t offset = 256;
  for (size_t i = 0; i < count; i++) {
    const HandMessage& m = messages[i];
    at.push_back(offset);
    offset += uint32_t(28 + 238 + m.control.size() + m.text.size() + m.slack);
    (m.umsgid ? live : freed).push_back(i);
  }
  for (const std::vector<size_t>* chain : {&live, &freed}) {
    for (size_t k = 0; k < chain->size(); k++) {
      const HandMessage& m = messages[(*chain)[k]];
      uint32_t msgLength = uint32_t(238 + m.control.size() + m.text.size());
      size_t f = at[(*chain)[k]];
      putLe(b.sqd, f + 0, 0xAFAE4453, 4);
      putLe(b.sqd, f + 4, k + 1 < chain->size() ? at[(*chain)[k + 1]] : 0, 4);
      putLe(b.sqd, f + 8, k > 0 ? at[(*chain)[k - 1]] : 0, 4);
      putLe(b.sqd, f + 12, msgLength + m.slack, 4);
      putLe(b.sqd, f + 16, msgLength, 4);
      putLe(b.sqd, f + 20, m.control.size(), 4);
      putLe(b.sqd, f + 24, m.umsgid ? 0 : 1, 4);  // frame_type normal or free
      size_t h = f + 28;
      putLe(b.sqd, h + 0, 0x00020100, 4);  // LOCAL, UMSGID
      putText(b.sqd, h + 4, "Hand Writer");
      putText(b.sqd, h + 40, m.to);
      putText(b.sqd, h + 76, m.subject);
      putLe(b.sqd, h + 214, m.umsgid, 4);
      putText(b.sqd, h + 238, m.control);
      putText(b.sqd, h + 238 + m.control.size(), m.text);
      if (chain == &live) {
        putLe(b.sqi, k * 12 + 0, f, 4);
        putLe(b.sqi, k * 12 + 4, m.umsgid, 4);
        putLe(b.sqi, k * 12 + 8, m.hash, 4);
      }
    }
  }
  putLe(b.sqd, 0, 256, 2);
  putLe(b.sqd, 4, live.size(), 4);
  putLe(b.sqd, 8, live.size(), 4);
  putLe(b.sqd, 20, uid, 4);
  putLe(b.sqd, 104, live.empty() ? 0 : at[live.front()], 4);
  putLe(b.sqd, 108, live.empty() ? 0 : at[live.back()], 4);
  putLe(b.sqd, 112, freed.empty() ? 0 : at[freed.front()], 4);
  putLe(b.sqd, 116, freed.empty() ? 0 : at[freed.back()], 4);
  putLe(b.sqd, 120, offset, 4);
  putLe(b.sqd, 130, 28, 2);
  b.sqd.resize(offset, '\0');  // slack and empty fields stay zero
  return b;
}

// The base most damage tables start from. Frames in file order: message 1,
// a deleted message (the free chain), message 2, message 3.
inline HandBase fourFrameBase() {
  static const HandMessage messages[] = {
      {1, "All", "One", "", "one\r", 0, 0x0000682C},
      {0, "All", "Gone", "", "gone\r", 0, 0},
      {2, "Sysop", "Two", "", "second\r", 0, 0x007B0A60},
      {3, "All", "Three", "", "third\r", 0, 0x0000682C},
  };
  return handBase(messages, 4, 4);
}

inline uint32_t u32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
  return v;
}

// Where the frames of a four-frame base are, read from its own header and
// index, and the frame header fields damage is put into.
struct Layout {
  uint32_t first, middle, last, freed;
};
inline Layout layoutOf(const HandBase& b) {
  return {u32At(b.sqi, 0), u32At(b.sqi, 12), u32At(b.sqi, 24), u32At(b.sqd, 112)};
}
enum FrameField { kNext = 4, kPrev = 8, kMsgLength = 16, kCtrlLength = 20, kType = 24 };

// Opens, locks and posts one message the way a run does. Returns the first
// refusal (ok when the post went through).
inline Status postOne(const std::string& path) {
  Area* area = nullptr;
  Status status = openArea(path.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area);
  if (!status.ok()) return status;
  status = lockArea(area);
  if (status.ok() && !post(area, header("All", "New"), "", "new\r")) status = failure(StatusCode::ioError, "", "post");
  Status closed = closeArea(area);
  return status.ok() ? closed : status;
}

}  // namespace squish_fixture
