// The text loader: head lines change the settings, the body goes into the
// TextStore as CR-terminated lines, read straight into the store's arena.
#include "input/text_loader.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "input/control_line.h"
#include "input/input_findings.h"
#include "input/text_pieces.h"
#include "platform/platform.h"

TextStore textStore;

namespace {

constexpr size_t kReadBufferSize = 64u << 10;
constexpr int kPieceRoom = 256;  // 255 characters and the NUL
// A piece read into the arena becomes its line there: the room for its CR too.
constexpr size_t kStoredPieceRoom = size_t(kPieceRoom) + 1;

constexpr uint64_t kFingerprintStart = 14695981039346656037ull;
constexpr uint64_t kFingerprintPrime = 1099511628211ull;

// Folds a piece into the fingerprint eight bytes at a time (a multiply per
// byte cost as much as reading the file), then its length, so that pieces
// cannot trade bytes unnoticed. Each step is a bijection of the hash, so a
// change to the bytes of one piece, its length kept, always changes the result.
uint64_t fold(uint64_t hash, const char* piece, size_t length) {
  auto mix = [&hash](uint64_t word) {
    hash = (hash ^ word) * kFingerprintPrime;
    hash ^= hash >> 29;
  };
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, piece + at, 8);
    mix(word);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, piece + at, length - at);
  mix(tail);
  mix(length);
  return hash;
}

// Phases are only ever left forward.
enum class Phase { Head, LeadIn, Body };

// Keeps the trimmed piece of length bytes, read into the arena's reserved
// room, as the next line with a CR: the room is taken, not copied.
void storeLine(char* piece, size_t length, int32_t sourceLine, int32_t sourceOffset) {
  piece[length] = '\r';
  piece[length + 1] = '\0';
  takeRoom(textStore.arena, length + 2);
  textStore.sourceLine[textStore.lineCount] = sourceLine;
  textStore.sourceOffset[textStore.lineCount] = sourceOffset;
  textStore.lineLengths[textStore.lineCount] = int32_t(length + 1);
  textStore.lines[textStore.lineCount++] = piece;
  textStore.totalLength += int32_t(length + 1);
}

// Trailing blank lines are no text; they are not kept past lineCount.
void dropTrailingBlankLines() {
  while (textStore.lineCount > 0) {
    char*& last = textStore.lines[textStore.lineCount - 1];
    if (!isBlankLine(last)) break;
    textStore.totalLength -= int32_t(std::strlen(last));
    last = nullptr;
    textStore.lineCount--;
  }
}

// One line of a head: a comment, or a control line applied to the settings.
// False when the line is neither, which ends the head; a line that looks
// like a control line but is none is named in a warning.
bool applyHeadLine(const std::string& file, const char* piece, int32_t sourceLine, InputFindings* findings) {
  if (piece[0] == ';') return true;
  std::string keyword = controlLineKeyword(piece);
  if (isConfigurationOnly(keyword)) {
    warnInput(findings, file, sourceLine, keyword + " counts only in the configuration file; line not applied");
    return true;
  }
  ControlLineResult line = parseControlLine(piece, LineSource{file, sourceLine});
  keepRefusal(findings, line.refusal);
  if (line.isControlLine) {
    if (!line.note.empty()) warnInput(findings, file, sourceLine, line.note);
    return true;
  }
  std::string stray = strayKeyword(piece);
  if (!stray.empty())
    warnInput(findings, file, sourceLine,
              "\"" + stray + "\" is no control line (a keyword, a blank, a value); the head ends here");
  else if (!keyword.empty() && keyword.back() == ':')
    warnInput(findings, file, sourceLine, "unknown keyword \"" + keyword + "\"; the head ends here");
  return false;
}

}  // namespace

Status loadHeadFile(const std::string& path, InputFindings* findings) {
  TextFile* file;
  Status status = openTextFile(path, &file, kReadBufferSize);
  if (!status.ok()) return status;
  char piece[kPieceRoom];
  int got;
  int32_t line = 0;
  bool lineEnded = true;
  bool headEnded = false;
  int32_t ignored = 0;
  int32_t firstIgnored = 0;
  while ((got = readTextPiece(file, piece, kPieceRoom, &lineEnded)) > 0) {
    line++;
    if (!headEnded && applyHeadLine(path, piece, line, findings)) continue;
    headEnded = true;
    trimLineEnd(piece);
    trimTrailingSpace(piece);
    if (piece[0] != '\0' && ignored++ == 0) firstIgnored = line;
    // The rest of a long line is the same line.
    while (!lineEnded && (got = readTextPiece(file, piece, kPieceRoom, &lineEnded)) > 0) {
    }
    if (got < 0) break;
  }
  if (got < 0) status = textFileError(file);
  closeTextFile(file);
  if (status.ok() && ignored > 0)
    warnInput(
        findings, path, firstIgnored,
        std::to_string(ignored) + " line(s) from here on are no head lines and not used: a head file has no body");
  return status;
}

char* storedLineRoom(size_t length) { return takeRoom(textStore.arena, length + 1); }

void resetTextStore() {
  for (char*& line : textStore.lines) line = nullptr;
  freeArena(textStore.arena);
  textStore.lineCount = 0;
  textStore.totalLength = 0;
  textStore.nextLine = 0;
  textStore.fingerprint = 0;
  textStore.cutShort = false;
}

Status fingerprintTextFile(const std::string& path, uint64_t* fingerprint) {
  TextFile* file;
  Status status = openTextFile(path, &file, kReadBufferSize);
  if (!status.ok()) return status;
  char piece[kPieceRoom];
  uint64_t hash = kFingerprintStart;
  int got;
  while ((got = readTextPiece(file, piece, kPieceRoom)) > 0) hash = fold(hash, piece, std::strlen(piece));
  if (got < 0) status = textFileError(file);
  closeTextFile(file);
  if (status.ok()) *fingerprint = hash;
  return status;
}

Status loadText(InputFindings* findings) {
  showOnConsole("Reading \"%s\"\n", settings.textPath.c_str());
  if (settings.textPath.empty()) return failure(StatusCode::notFound, "", "no text file named (-T)");
  TextFile* file;
  // Standard input is bounded like a file: at most kMaxTextLines lines are read.
  Status status = settings.textPath == kStandardInputName ? openStandardInput(&file)
                                                          : openTextFile(settings.textPath, &file, kReadBufferSize);
  if (!status.ok()) return status;

  // -B: a generated report whose first line looks like a control line is still body.
  Phase phase = settings.wholeTextIsBody ? Phase::LeadIn : Phase::Head;
  int got;
  bool lineEnded = true;
  int32_t sourceLine = 0;
  int32_t sourceOffset = 0;
  uint64_t hash = kFingerprintStart;
  for (;;) {
    // Each piece is read where its line will stay; a piece not kept is read over.
    char* piece = reserveRoom(textStore.arena, kStoredPieceRoom);
    if (!piece) {
      status = failure(StatusCode::noMemory, settings.textPath,
                       "no memory for line " + std::to_string(textStore.lineCount + 1));
      got = 0;
      break;
    }
    if ((got = readTextPiece(file, piece, kPieceRoom, &lineEnded)) <= 0) break;
    size_t length = std::strlen(piece);
    hash = fold(hash, piece, length);
    // Where this piece stands in the file; the next starts a line after an end.
    if (sourceOffset == 0) sourceLine++;
    int32_t pieceOffset = sourceOffset;
    sourceOffset = lineEnded ? 0 : sourceOffset + int32_t(length);
    if (phase == Phase::Head) {
      if (applyHeadLine(settings.textPath, piece, sourceLine, findings)) continue;
      phase = Phase::LeadIn;  // this piece is no head line
    }
    length = trimLineEnd(piece, length);
    // Blanks at the end of a piece of a longer line are inside the line.
    if (lineEnded) length = trimTrailingSpace(piece, length);
    if (phase == Phase::LeadIn) {
      if (length == 0) continue;
      phase = Phase::Body;
    }
    storeLine(piece, length, sourceLine, pieceOffset);
    if (textStore.lineCount == kMaxTextLines) {
      std::fprintf(stderr, "Maximum number of lines (%d) reached.\n", int(kMaxTextLines));
      // Only a text with more to read than blank lines is posted in part.
      char rest[kPieceRoom];
      while ((got = readTextPiece(file, rest, kPieceRoom)) > 0 && isBlankLine(rest))
        hash = fold(hash, rest, std::strlen(rest));
      textStore.cutShort = got > 0;
      if (got > 0) got = 0;
      break;
    }
  }
  textStore.fingerprint = hash;
  // A read error means the text is not known whole: nothing of it is posted.
  if (got < 0) status = textFileError(file);
  closeTextFile(file);  // releases the read buffer after the file is closed
  if (!status.ok()) return status;

  if (textStore.lineCount == 0) return failure(StatusCode::invalid, settings.textPath, "no body lines");
  dropTrailingBlankLines();
  return {};
}
