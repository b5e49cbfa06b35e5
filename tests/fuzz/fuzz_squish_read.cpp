// Reading a damaged Squish base as quillox-area does (open, list, read every
// message, check), and the check before an append: the input's first byte
// splits it into the .sqd and the .sqi. Nothing may crash or read out of
// bounds, whatever the files hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/fuzz/fuzz_support.h"

// Any outcome of a call will do: the fuzzer looks for crashes, hangs and leaks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t split = size_t(data[0]) * 12;  // the .sqi holds up to 255 records
  const uint8_t* rest = data + 1;
  size_t restSize = size - 1;
  size_t sqiSize = split < restSize ? split : restSize;
  const std::string base = fuzzDirectory() + "/base";
  writeBytes(base + ".sqi", rest, sqiSize);
  writeBytes(base + ".sqd", rest + sqiSize, restSize - sqiSize);

  Area* area = nullptr;
  if (!openArea(base.c_str(), kAreaOpenExisting, kAreaTypeSquish, &area).ok()) return 0;
  std::vector<uint32_t> numbers;
  if (listMessages(area, &numbers).ok()) {
    for (size_t i = 0; i < numbers.size() && i < 300; i++) {
      StoredMessage message;
      (void)readMessage(area, numbers[i], &message);
    }
  }
  checkArea(area);
  (void)lockArea(area);  // the check before the first append; nothing is appended
  (void)closeArea(area);
  return 0;
}
