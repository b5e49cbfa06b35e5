// The text loader: head lines change the settings, the body goes into the
// TextStore as CR-terminated lines of exact size.
#include "input/text_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "input/control_line.h"
#include "input/input_warnings.h"
#include "input/text_pieces.h"
#include "platform/platform.h"

TextStore textStore;

namespace {

constexpr size_t kReadBufferSize = 4096;
constexpr int kPieceRoom = 256;  // 255 characters and the NUL

// Phases are only ever left forward.
enum class Phase { Head, LeadIn, Body };

// Appends the trimmed piece with a CR; false when memory runs out.
bool storeLine(const char* piece, int32_t sourceLine, int32_t sourceOffset) {
  size_t length = std::strlen(piece);
  char* line = static_cast<char*>(std::malloc(length + 2));
  if (!line) return false;
  std::memcpy(line, piece, length);
  line[length] = '\r';
  line[length + 1] = '\0';
  textStore.sourceLine[textStore.lineCount] = sourceLine;
  textStore.sourceOffset[textStore.lineCount] = sourceOffset;
  textStore.lines[textStore.lineCount++] = line;
  textStore.totalLength += int32_t(length + 1);
  return true;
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

Status loadText() {
  showOnConsole("Reading \"%s\"\n", settings.textPath.c_str());
  if (settings.textPath.empty()) return failure(StatusCode::notFound, "", "no text file named (-T)");
  TextFile* file;
  // Standard input is bounded like a file: at most kMaxTextLines lines are read.
  Status status = settings.textPath == kStandardInputName ? openStandardInput(&file)
                                                          : openTextFile(settings.textPath, &file, kReadBufferSize);
  if (!status) return status;

  // -B: a generated report whose first line looks like a control line is still body.
  Phase phase = settings.wholeTextIsBody ? Phase::LeadIn : Phase::Head;
  char piece[kPieceRoom];
  int got;
  bool lineEnded = true;
  int32_t sourceLine = 0;
  int32_t sourceOffset = 0;
  while ((got = readTextPiece(file, piece, kPieceRoom, &lineEnded)) > 0) {
    // Where this piece stands in the file; the next starts a line after an end.
    if (sourceOffset == 0) sourceLine++;
    int32_t pieceOffset = sourceOffset;
    sourceOffset = lineEnded ? 0 : sourceOffset + int32_t(std::strlen(piece));
    if (phase == Phase::Head) {
      controlLineNumber = sourceLine;
      if (piece[0] == ';') {
        // comment
      } else if (isConfigurationOnly(controlLineKeyword(piece))) {
        warnInput(settings.textPath, sourceLine,
                  controlLineKeyword(piece) + " counts only in the configuration file; line not applied");
      } else if (!parseControlLine(piece)) {
        std::string stray = strayKeyword(piece);
        if (!stray.empty())
          warnInput(settings.textPath, sourceLine,
                    "\"" + stray + "\" is no control line (a keyword, a blank, a value); the head ends here");
        phase = Phase::LeadIn;  // this piece is no head line
      }
      if (phase == Phase::Head) continue;
    }
    trimLineEnd(piece);
    trimTrailingSpace(piece);
    if (phase == Phase::LeadIn) {
      if (piece[0] == '\0') continue;
      phase = Phase::Body;
    }
    if (!storeLine(piece, sourceLine, pieceOffset)) {
      status = failure(StatusCode::noMemory, settings.textPath,
                       "no memory for line " + std::to_string(textStore.lineCount + 1));
      break;
    }
    if (textStore.lineCount == kMaxTextLines) {
      std::fprintf(stderr, "Maximum number of lines (%d) reached.\n", int(kMaxTextLines));
      break;
    }
  }
  controlLineNumber = 0;
  placeAddressRefusal(settings.textPath);
  // A read error means the text is not known whole: nothing of it is posted.
  if (got < 0) status = textFileError(file);
  closeTextFile(file);  // releases the read buffer after the file is closed
  if (!status) return status;

  if (textStore.lineCount == 0) return failure(StatusCode::invalid, settings.textPath, "no body lines");
  dropTrailingBlankLines();
  return {};
}
