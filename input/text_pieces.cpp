// Pieces of text lines, with the one rule for a NUL byte inside a line.
#include "input/text_pieces.h"

#include <cstring>

int readTextPiece(TextFile* file, char* buffer, int size, bool* lineEnded) {
  int count = readTextLine(file, buffer, size);
  if (count <= 0) return count;
  // A piece short of the room ends its line, at its LF or at the end of the file.
  if (lineEnded) *lineEnded = buffer[count - 1] == '\n' || count < size - 1;
  if (int(std::strlen(buffer)) == count) return 1;  // no NUL: the usual case
  if (lineEnded) *lineEnded = true;

  // The line ends at the NUL; skip what is left of it.
  bool restRead = buffer[count - 1] == '\n';
  char rest[256];
  while (!restRead) {
    int n = readTextLine(file, rest, int(sizeof rest));
    if (n < 0) return -1;
    if (n == 0) break;
    restRead = rest[n - 1] == '\n';
  }
  return 1;
}
