// Helpers for the small records Quillox writes for its own recovery (the
// Squish undo record, the JAM commit record): little-endian fields appended
// to a buffer, and a checksum that tells a whole record from a torn one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "msgbase/message_header.h"

inline void putU32(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4];
  writeU32(b, v);
  out->insert(out->end(), b, b + 4);
}

// FNV-1a over the record's bytes.
inline uint32_t recordChecksum(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}
