// Little-endian numbers, the byte order of every record Quillox stores
// (the header record, Squish, JAM, *.MSG, packets, its own recovery
// records), whatever the host's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The same at an offset into a record held as a byte string.
inline uint16_t readU16(const std::string& bytes, size_t offset) {
  return readU16(reinterpret_cast<const uint8_t*>(bytes.data() + offset));
}
inline void writeU16(std::string* bytes, size_t offset, uint16_t v) {
  writeU16(reinterpret_cast<uint8_t*>(bytes->data() + offset), v);
}

// Appended to a record being built.
inline void appendU32(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t b[4];
  writeU32(b, v);
  out->insert(out->end(), b, b + 4);
}
