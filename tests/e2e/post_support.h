// Helpers for the end-to-end posting tests: areas made and read back
// through the library's own calls, and the console texts of a run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

namespace post {

inline const std::string banner =
    "\nQuillox 1.0/32 - the Fidonet/Squish Message Base Writer\n"
    "   Posts text files as echomail or netmail; -? lists the options.\n"
    "\n";

inline std::string progressLine(const std::string& areaPath, int partCount) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "  01/%02d ", partCount);
  std::string line = "Writing \"" + areaPath + "\"" + buffer;
  for (int part = 1; part <= partCount; part++) {
    std::snprintf(buffer, sizeof buffer, "\b\b\b\b\b\b%02d/%02d ", part, partCount);
    line += buffer;
  }
  return line + "\n";
}

inline void makeSquishArea(const std::string& basePath) {
  Area* area = openAreaOrNull(basePath.c_str(), kAreaCreate, kAreaTypeSquish);
  ASSERT_NE(area, nullptr) << basePath;
  EXPECT_TRUE(closeArea(area).ok());
}

// Every message of the area in number order; the area must check clean.
inline std::vector<StoredMessage> readArea(const std::string& path, int typeCode) {
  ReadBack area = readBack(path, typeCode);
  EXPECT_TRUE(area.status.ok()) << area.status.reason;
  EXPECT_EQ(area.problems, std::vector<std::string>{});
  return area.messages;
}

// The control lines of a message, without their ^A.
inline std::vector<std::string> controlLines(const StoredMessage& message) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = message.control.find('\x01', at)) != std::string::npos) {
    size_t end = message.control.find('\x01', at + 1);
    lines.push_back(message.control.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
    at = at + 1;
  }
  return lines;
}

// The value of the first control line with keyword (e.g. "MSGID"); empty if none.
inline std::string controlValue(const StoredMessage& message, const std::string& keyword) {
  for (const std::string& line : controlLines(message))
    if (line.rfind(keyword + ": ", 0) == 0) return line.substr(keyword.size() + 2);
  return "";
}

inline std::string bytesOf(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

inline std::string addressBytes(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  const uint16_t v[4] = {zone, net, node, point};
  std::string out;
  for (uint16_t x : v) {
    out += char(x & 0xFF);
    out += char(x >> 8);
  }
  return out;
}

// Body lines of the given count, each `width` characters before its line end,
// numbered so that every line is different.
inline std::vector<std::string> numberedLines(int count, int width) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; i++) {
    std::string line = "Line " + std::to_string(i + 1) + " ";
    while (int(line.size()) < width) line += char('a' + (line.size() + size_t(i)) % 26);
    lines.push_back(line);
  }
  return lines;
}

inline std::string joinLines(const std::vector<std::string>& lines, const char* end) {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

}  // namespace post
