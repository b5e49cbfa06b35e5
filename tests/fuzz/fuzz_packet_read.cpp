// Reading a damaged packet as quillox-area show-packet does. Nothing may
// crash or read out of bounds, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "tests/fuzz/fuzz_support.h"

// Any outcome of a call will do: the fuzzer looks for crashes, hangs and leaks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzDirectory() + "/in.pkt";
  writeBytes(path, data, size);
  PacketSummary summary;
  std::vector<PackedMessage> messages;
  (void)readPacketFile(path, &summary, &messages);
  return 0;
}
