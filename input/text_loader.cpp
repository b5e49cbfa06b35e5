// The text loader: head lines change the settings, the body goes into the
// TextStore as CR-terminated lines of exact size.
#include "input/text_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/fatal.h"
#include "app/settings.h"
#include "input/control_line.h"
#include "input/text_pieces.h"

TextStore textStore;

namespace {

constexpr size_t readBufferSize = 4096;
constexpr int pieceRoom = 256;  // 255 characters and the NUL

// Phases are only ever left forward.
enum class Phase { Head, LeadIn, Body };

// Appends the trimmed piece with a CR; ends the run when memory runs out.
void storeLine(const char* piece, TextFile* file) {
  size_t length = std::strlen(piece);
  char* line = static_cast<char*>(std::malloc(length + 2));
  if (!line) {
    closeTextFile(file);
    fatal("\nError; Out of memory!\n\n", exitNoText);
  }
  std::memcpy(line, piece, length);
  line[length] = '\r';
  line[length + 1] = '\0';
  textStore.lines[textStore.lineCount++] = line;
  textStore.totalLength += int32_t(length + 1);
}

// Trailing blank lines are no text; they are freed, not kept past lineCount.
void dropTrailingBlankLines() {
  while (textStore.lineCount > 0) {
    char*& last = textStore.lines[textStore.lineCount - 1];
    if (!isBlankLine(last)) break;
    textStore.totalLength -= int32_t(std::strlen(last));
    std::free(last);
    last = nullptr;
    textStore.lineCount--;
  }
}

}  // namespace

void resetTextStore() {
  for (char*& line : textStore.lines) {
    std::free(line);
    line = nullptr;
  }
  textStore.lineCount = 0;
  textStore.totalLength = 0;
  textStore.nextLine = 0;
}

bool loadText() {
  std::printf("Reading \"%s\"\n", properCase(settings.textPath).c_str());
  TextFile* file = openTextFile(settings.textPath, readBufferSize);
  if (!file) return false;

  Phase phase = Phase::Head;
  char piece[pieceRoom];
  while (readTextPiece(file, piece, pieceRoom)) {
    if (phase == Phase::Head) {
      if (piece[0] == ';') continue;            // comment
      if (parseControlLine(piece)) continue;    // applied
      phase = Phase::LeadIn;                    // this piece is no head line
    }
    trimLineEnd(piece);
    trimTrailingSpace(piece);
    if (phase == Phase::LeadIn) {
      if (piece[0] == '\0') continue;
      phase = Phase::Body;
    }
    storeLine(piece, file);
    if (textStore.lineCount == maxTextLines) {
      std::fprintf(stderr, "Maximum number of lines (%d) reached.\n", int(maxTextLines));
      break;
    }
  }

  if (textStore.lineCount == 0) {
    closeTextFile(file);
    fatal("\nError; no control information in file!\n\n", exitNoText);
  }
  dropTrailingBlankLines();
  closeTextFile(file);  // releases the read buffer after the file is closed
  return true;
}
