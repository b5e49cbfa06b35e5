// The bytes of a JAM base's header, text and index files (the lastread
// file left aside), read and put back whole.
#pragma once

#include <string>

#include "tests/support/test_support.h"

struct JamFiles {
  std::string jhr, jdt, jdx;
  bool operator==(const JamFiles&) const = default;
};

inline JamFiles readJamFiles(const std::string& base) {
  return {readFile(base + ".jhr"), readFile(base + ".jdt"), readFile(base + ".jdx")};
}

inline void writeJamFiles(const std::string& base, const JamFiles& files) {
  writeFile(base + ".jhr", files.jhr);
  writeFile(base + ".jdt", files.jdt);
  writeFile(base + ".jdx", files.jdx);
}
