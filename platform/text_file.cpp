// Text-mode reading: CR LF arrives as LF, a final Ctrl-Z is no text.
#include <fcntl.h>
#include <unistd.h>

#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/regular_file.h"

namespace {

// No text, configuration or origin file is read past this many bytes, so no
// run can take unbounded time, even on a file that another program keeps
// growing. Far beyond 10000 lines of 255 characters.
constexpr uint64_t kTextByteLimit = 64u << 20;

const unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

}  // namespace

struct TextFile {
  FILE* stream;
  char* buffer;  // our own stdio buffer, released after fclose
  std::string path;
  Status error;  // why the last read failed
  uint64_t bytesRead = 0;
};

// A UTF-8 byte-order mark is no text: a Windows editor writes one before the
// head, which must still be read as a head.
static void skipByteOrderMark(FILE* stream) {
  unsigned char start[sizeof kUtf8Bom];
  size_t got = std::fread(start, 1, sizeof start, stream);
  bool bom = got == sizeof start && start[0] == kUtf8Bom[0] && start[1] == kUtf8Bom[1] && start[2] == kUtf8Bom[2];
  if (!bom) {
    std::clearerr(stream);
    std::fseek(stream, 0, SEEK_SET);
  }
}

Status openTextFile(const std::string& path, TextFile** file, size_t bufferSize) {
  *file = nullptr;
  if (path.empty()) return failure(StatusCode::notFound, "(empty path)", "no file named");
  if (injectFault(kFaultOpen)) return osFailure(path);
  int fd;
  Status status = openRegularFile(path, O_RDONLY, &fd);
  if (!status) return status;
  FILE* stream = fdopen(fd, "rb");
  if (!stream) {
    status = osFailure(path);
    close(fd);
    return status;
  }
  TextFile* opened = new TextFile{stream, nullptr, path, {}};
  if (bufferSize > 0) {
    opened->buffer = static_cast<char*>(std::malloc(bufferSize));
    // Without the buffer, stdio's default buffering gives the same result.
    if (opened->buffer) std::setvbuf(stream, opened->buffer, _IOFBF, bufferSize);
  }
  skipByteOrderMark(stream);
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
    if (file->bytesRead++ >= kTextByteLimit) {
      file->error = failure(StatusCode::ioError, file->path,
                            "longer than " + std::to_string(kTextByteLimit >> 20) + " MiB; not read further");
      return -1;
    }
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
