// Reading a text file in pieces of at most size - 1 characters, the way every
// reader in this folder sees its lines.
#pragma once

#include "platform/platform.h"

// Reads the next piece: the characters up to and including the next LF, at
// most size - 1 of them, terminated. Returns 1 for a piece, 0 at the end of
// the file, -1 on a read error (textFileError says why).
//
// A NUL byte ends its line as it would any C string: the piece keeps what came
// before the NUL, and the rest of that line up to and including its LF is read
// and dropped, however many pieces it would have made. So a NUL never leaves
// the tail of a line to turn up as a line of its own, and the line after it is
// read as usual.
// With lineEnded, it tells whether the piece ended its line (a later piece
// of the same line follows when not).
int readTextPiece(TextFile* file, char* buffer, int size, bool* lineEnded = nullptr);

// True when the piece holds the end of its line (a piece of a longer line
// does not), so readers can count lines for their warnings.
inline bool pieceEndsLine(const char* piece) {
  const char* end = piece;
  while (*end) end++;
  return end > piece && end[-1] == '\n';
}
