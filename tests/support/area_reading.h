// Opening and reading back areas through the library, the one way every test
// looks at what was stored.
#pragma once

#include <string>
#include <vector>

#include "msgbase/msgbase.h"

// openArea for tests that only care whether the area opened.
Area* openAreaOrNull(const std::string& path, int mode, int typeCode, int lockWaitSeconds = kDefaultLockWaitSeconds);

struct ReadBack {
  bool opened = false;
  Status status;                        // the first refused open, list, read or close
  std::vector<StoredMessage> messages;  // every listed message that could be read, in order
  std::vector<std::string> problems;    // what checkArea found
};

// Opens the area, lists and reads every message, and checks it.
ReadBack readBack(const std::string& path, int typeCode);
