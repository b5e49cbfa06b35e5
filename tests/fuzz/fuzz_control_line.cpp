// The control-line grammar and the address and attribute parsers, on any
// bytes: no crash, no read or write outside the line, and a refused address
// leaves its target as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "input/control_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string line = text.substr(0, 255);  // readers never hand over more
  line = line.c_str();                     // nor anything past a NUL

  resetSettings();
  (void)parseControlLine(line.c_str(), LineSource{"fuzz.cfg", 1});  // only that it holds up

  NetAddress target{1, 2, 3, 4};
  if (!parseNetAddress(text.c_str(), &target) &&
      (target.zone != 1 || target.net != 2 || target.node != 3 || target.point != 4))
    std::abort();

  std::string letters = text.c_str();
  applyAttributeLetters(letters.data());
  return 0;
}
