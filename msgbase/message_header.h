// The 238-byte message header record handed to the library with the first
// writeMessage call. Multi-byte numbers are little-endian; text fields are
// NUL-terminated and zero-filled. Every byte not named here is zero.
#pragma once

#include <cstdint>

struct MessageHeader {
  uint8_t attributes[4];   // 0: attribute word (u32)
  char fromName[36];       // 4
  char toName[36];         // 40
  char subject[72];        // 76
  uint8_t origin[8];       // 148: zone, net, node, point (u16 each)
  uint8_t destination[8];  // 156: same layout
  uint8_t dateWritten[4];  // 164: DOS date word, then time word
  uint8_t dateArrived[4];  // 168
  uint8_t rest[66];        // 172: utc offset, reply links, umsgid, ftsc date
};
static_assert(sizeof(MessageHeader) == 238, "header record is 238 bytes");

constexpr int headerRecordSize = 238;

// Little-endian access to the record's numbers.
inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void writeU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void writeU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
