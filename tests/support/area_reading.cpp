/*
 * Opens areas through the library and reads one back in a single pass that carries on past
 * unreadable messages, keeping the first failed status.
 */
#include "tests/support/area_reading.h"

Area* openAreaOrNull(const std::string& path, int mode, int typeCode, int lockWaitSeconds) {
  Area* area = nullptr;
  // Null tells the failure: some callers expect the open to fail.
  (void)openArea(path.c_str(), mode, typeCode, &area, nullptr, lockWaitSeconds);
  return area;
}

ReadBack readBack(const std::string& path, int typeCode) {
  ReadBack result;
  Area* area = nullptr;
  result.status = openArea(path.c_str(), kAreaOpenExisting, typeCode, &area);
  if (!result.status.ok()) return result;
  result.opened = true;
  std::vector<uint32_t> numbers;
  result.status = listMessages(area, &numbers);
  for (uint32_t number : numbers) {
    StoredMessage message;
    Status read = readMessage(area, number, &message);
    if (read.ok())
      result.messages.push_back(message);
    else if (result.status.ok())
      result.status = read;
  }
  // Runs while the area is still open, and even after a failed list or read. The close status
  // counts only when nothing failed earlier.
  result.problems = checkArea(area);
  Status closed = closeArea(area);
  if (result.status.ok()) result.status = closed;
  return result;
}
