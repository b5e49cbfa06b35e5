// Text-mode reading: CR LF arrives as LF, a final Ctrl-Z is no text.
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "platform/platform.h"

struct TextFile {
  FILE* stream;
  char* buffer;  // our own stdio buffer, released after fclose
  std::string path;
  Status error;  // why the last read failed
};

Status openTextFile(const std::string& path, TextFile** file, size_t bufferSize) {
  *file = nullptr;
  if (path.empty()) return failure(StatusCode::notFound, "(empty path)", "no file named");
  if (injectFault(kFaultOpen)) return osFailure(path);
  FILE* stream = std::fopen(resolvePath(path).c_str(), "rb");
  if (!stream) return osFailure(path);
  TextFile* opened = new TextFile{stream, nullptr, path, {}};
  if (bufferSize > 0) {
    opened->buffer = static_cast<char*>(std::malloc(bufferSize));
    // Without the buffer, stdio's default buffering gives the same result.
    if (opened->buffer) std::setvbuf(stream, opened->buffer, _IOFBF, bufferSize);
  }
  *file = opened;
  return {};
}

// The next character as text mode delivers it, or EOF (end or error).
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
  if (injectFault(kFaultRead)) {
    file->error = osFailure(file->path);
    return -1;
  }
  int count = 0;
  while (count < size - 1) {
    int c = nextTextChar(file->stream);
    if (c == EOF) {
      if (std::ferror(file->stream)) {
        file->error = osFailure(file->path);
        return -1;
      }
      break;
    }
    buffer[count++] = char(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  return count;
}

Status textFileError(const TextFile* file) { return file->error; }

void closeTextFile(TextFile* file) {
  if (!file) return;
  std::fclose(file->stream);
  std::free(file->buffer);
  delete file;
}

Status openStandardInput(TextFile** file) {
  *file = nullptr;
  const std::string name = "(standard input)";
  if (injectFault(kFaultOpen)) return osFailure(name);
  int fd = dup(0);
  if (fd < 0) return osFailure(name);
  FILE* stream = fdopen(fd, "rb");
  if (!stream) {
    Status why = osFailure(name);
    close(fd);
    return why;
  }
  *file = new TextFile{stream, nullptr, name, {}};
  return {};
}
