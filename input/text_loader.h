// The text file to post: its head of control lines changes the settings, its
// body is kept line by line in the TextStore.
#pragma once

#include <cstdint>

constexpr int32_t maxTextLines = 10000;

struct TextStore {
  char* lines[maxTextLines];  // CR-terminated body lines; from lineCount on not in use
  int32_t lineCount;
  int32_t totalLength;  // sum of the line lengths, CRs counted, NULs not
  int32_t nextLine;     // first line not yet placed into a part
};

extern TextStore textStore;

// Reads settings.textPath. False only when the file cannot be opened; ends the
// run itself when memory runs out or no body line remains.
bool loadText();

// Frees every stored line and empties the store, so a test can load again.
void resetTextStore();
