// Reading a stored *.MSG message as quillox-area does, in a netmail and an
// echomail directory: list, read, check. The message file holds the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/fuzz/fuzz_support.h"

// Any outcome of a call will do: the fuzzer looks for crashes, hangs and leaks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = fuzzDirectory();
  writeBytes(dir + "/2.msg", data, size);
  for (int typeCode : {kAreaTypeMsgDir, kAreaTypeMsgDir | kAreaTypeEchomail}) {
    Area* area = nullptr;
    if (!openArea(dir.c_str(), kAreaOpenExisting, typeCode, &area).ok()) continue;
    std::vector<uint32_t> numbers;
    if (listMessages(area, &numbers).ok()) {
      for (uint32_t number : numbers) {
        StoredMessage message;
        (void)readMessage(area, number, &message);
      }
    }
    checkArea(area);
    areaNotes(area);
    (void)closeArea(area);
  }
  return 0;
}
