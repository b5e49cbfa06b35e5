// The text file to post: its head of control lines changes the settings, its
// body is kept line by line in the TextStore.
#pragma once

#include <cstdint>
#include <string>

#include "input/text_arena.h"
#include "platform/status.h"

struct InputFindings;

constexpr int32_t kMaxTextLines = 10000;
// The longest line stored, in bytes of the area's charset; a longer line of
// the text is stored as several (recodePosting cuts it).
constexpr int32_t kStoredLineLimit = 255;

// The text path that means standard input (-T-).
inline constexpr const char* kStandardInputName = "-";

struct TextStore {
  char* lines[kMaxTextLines];          // CR-terminated body lines; from lineCount on not in use
  int32_t lineLengths[kMaxTextLines];  // bytes of each line, CR counted, NUL not
  TextArena arena;                     // the room of the lines above: no line has an allocation of its own
  int32_t lineCount;
  int32_t totalLength;  // sum of the line lengths, CRs counted, NULs not
  int32_t nextLine;     // first line not yet placed into a part
  // Where each stored line began in the file, for messages about its text:
  // the line number (from 1) and the byte offset in that line (a line longer
  // than a piece is stored as several).
  int32_t sourceLine[kMaxTextLines];
  int32_t sourceOffset[kMaxTextLines];
  // What was read: a checksum of every piece of the file (head and body), so
  // -K can tell that the file it deletes holds what was posted; and whether
  // the text stopped at kMaxTextLines with more of it left unread.
  uint64_t fingerprint;
  bool cutShort;
};

extern TextStore textStore;

// Reads settings.textPath; the refused values and warnings of its head go
// into *findings. Fails with the open or read failure of the file,
// with code noMemory when a line cannot be stored, and with code invalid when
// no body line remains.
Status loadText(InputFindings* findings);

// -H: reads a head from its own file, with the keywords, checks and warnings
// of a text's head (into *findings); lines after the head are warned about
// and not used. Fails with the open or read failure of the file.
Status loadHeadFile(const std::string& path, InputFindings* findings);

// The fingerprint loadText takes, of the file at path as it is now.
Status fingerprintTextFile(const std::string& path, uint64_t* fingerprint);

// Room in the store's arena for a line of length bytes, its CR included,
// and its NUL; nullptr when memory runs out. A replaced line takes new room.
char* storedLineRoom(size_t length);

// Frees every stored line and empties the store, so a test can load again.
void resetTextStore();
