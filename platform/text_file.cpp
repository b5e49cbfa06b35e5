// Text-mode reading: CR LF arrives as LF, a final Ctrl-Z is no text.
#include "platform/platform.h"

#include <cstdlib>

struct TextFile {
  FILE* stream;
  char* buffer;  // our own stdio buffer, released after fclose
};

TextFile* openTextFile(const std::string& path, size_t bufferSize) {
  if (path.empty()) return nullptr;
  FILE* stream = std::fopen(resolvePath(path).c_str(), "rb");
  if (!stream) return nullptr;
  TextFile* file = new TextFile{stream, nullptr};
  if (bufferSize > 0) {
    file->buffer = static_cast<char*>(std::malloc(bufferSize));
    // Without the buffer, stdio's default buffering gives the same result.
    if (file->buffer) std::setvbuf(stream, file->buffer, _IOFBF, bufferSize);
  }
  return file;
}

// The next character as text mode delivers it, or EOF.
static int nextTextChar(FILE* stream) {
  int c = std::getc(stream);
  if (c == '\r') {
    int next = std::getc(stream);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, stream);
    return '\r';
  }
  if (c == 0x1A) {
    int next = std::getc(stream);
    if (next == EOF) return EOF;
    std::ungetc(next, stream);
  }
  return c;
}

int readTextLine(TextFile* file, char* buffer, int size) {
  if (size <= 0) return 0;
  int count = 0;
  while (count < size - 1) {
    int c = nextTextChar(file->stream);
    if (c == EOF) break;
    buffer[count++] = char(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  return count;
}

void closeTextFile(TextFile* file) {
  if (!file) return;
  std::fclose(file->stream);
  std::free(file->buffer);
  delete file;
}
