// The checksum of the small records Quillox writes for its own recovery
// (the Squish undo record, the JAM commit record), which tells a whole
// record from a torn one; their fields are little-endian (bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgbase/bytes.h"

// FNV-1a over the record's bytes.
inline uint32_t recordChecksum(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}
