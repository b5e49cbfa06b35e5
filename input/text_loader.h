// The text file to post: its head of control lines changes the settings, its
// body is kept line by line in the TextStore.
#pragma once

#include <cstdint>

#include "platform/status.h"

constexpr int32_t kMaxTextLines = 10000;

// The text path that means standard input (-T-).
inline constexpr const char* kStandardInputName = "-";

struct TextStore {
  char* lines[kMaxTextLines];  // CR-terminated body lines; from lineCount on not in use
  int32_t lineCount;
  int32_t totalLength;  // sum of the line lengths, CRs counted, NULs not
  int32_t nextLine;     // first line not yet placed into a part
};

extern TextStore textStore;

// Reads settings.textPath. Fails with the open or read failure of the file,
// with code noMemory when a line cannot be stored, and with code invalid when
// no body line remains.
Status loadText();

// Frees every stored line and empties the store, so a test can load again.
void resetTextStore();
