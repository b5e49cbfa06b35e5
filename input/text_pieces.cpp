// Pieces of text lines, with the one rule for a NUL byte inside a line.
#include "input/text_pieces.h"

#include <cstring>

int readTextPiece(TextFile* file, char* buffer, int size) {
  int count = readTextLine(file, buffer, size);
  if (count <= 0) return count;
  if (int(std::strlen(buffer)) == count) return 1;  // no NUL: the usual case

  // The line ends at the NUL; skip what is left of it.
  bool lineEnded = buffer[count - 1] == '\n';
  char rest[256];
  while (!lineEnded) {
    int n = readTextLine(file, rest, int(sizeof rest));
    if (n < 0) return -1;
    if (n == 0) break;
    lineEnded = rest[n - 1] == '\n';
  }
  return 1;
}
