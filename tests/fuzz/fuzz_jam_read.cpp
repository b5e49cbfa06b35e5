// Reading a damaged JAM base as quillox-area does (open, list, read every
// message, check), and the look under the lock before an append: the first
// three bytes give the sizes of the .jhr (past its fixed header) and the
// .jdx, the rest is the .jdt.
// Nothing may crash or read out of bounds, whatever the files hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/fuzz/fuzz_support.h"

// Any outcome of a call will do: the fuzzer looks for crashes, hangs and leaks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t rest = size - 3;
  size_t headerSize = 1024 + (size_t(data[0]) | size_t(data[1]) << 8);  // fixed header, message headers
  if (headerSize > rest) headerSize = rest;
  size_t indexSize = size_t(data[2]) * 8;
  if (indexSize > rest - headerSize) indexSize = rest - headerSize;
  const uint8_t* p = data + 3;
  const std::string base = fuzzDirectory() + "/base";
  writeBytes(base + ".jhr", p, headerSize);
  writeBytes(base + ".jdx", p + headerSize, indexSize);
  writeBytes(base + ".jdt", p + headerSize + indexSize, rest - headerSize - indexSize);
  writeBytes(base + ".jlr", p, 0);

  Area* area = nullptr;
  if (!openArea(base.c_str(), kAreaOpenExisting, kAreaTypeJam | kAreaTypeEchomail, &area).ok()) return 0;
  std::vector<uint32_t> numbers;
  if (listMessages(area, &numbers).ok()) {
    for (size_t i = 0; i < numbers.size() && i < 300; i++) {
      StoredMessage message;
      (void)readMessage(area, numbers[i], &message);
    }
  }
  checkArea(area);
  areaNotes(area);
  (void)lockArea(area);  // what an append relies on; nothing is appended
  (void)closeArea(area);
  return 0;
}
