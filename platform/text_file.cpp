// Text-mode reading: CR LF arrives as LF, a final Ctrl-Z is no text. The file
// is read in large blocks into a buffer of our own and lines are cut from it,
// so a line costs a scan of its bytes and one copy, not a call per character.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/regular_file.h"

namespace {

// No text, configuration or origin file is read past this many bytes, so no
// run can take unbounded time, even on a file that another program keeps
// growing. Far beyond 10000 lines of 255 characters.
constexpr uint64_t kTextByteLimit = 64u << 20;

constexpr size_t kDefaultBlockSize = 64u << 10;
// Room for the look-ahead of a CR or a Ctrl-Z and a byte-order mark.
constexpr size_t kMinimumBlockSize = 16;

const unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

}  // namespace

struct TextFile {
  int fd;
  char* block;
  size_t blockSize;
  size_t pos = 0;       // next byte not yet delivered
  size_t end = 0;       // end of the bytes read into the block
  bool atEnd = false;   // read returned 0: no more bytes will be asked for
  bool failed = false;  // a read failed; error says why
  std::string path;
  Status error;            // why the last read failed
  uint64_t bytesRead = 0;  // characters delivered and ends met, for the limit
};

// Reads until at least need bytes wait in the block or the file ends; false
// when a read fails. The bytes not yet delivered move to the block's start.
static bool fillBlock(TextFile* file, size_t need) {
  if (file->failed) return false;
  if (file->end - file->pos >= need || file->atEnd) return true;
  if (file->pos > 0) {
    std::memmove(file->block, file->block + file->pos, file->end - file->pos);
    file->end -= file->pos;
    file->pos = 0;
  }
  while (file->end < need && !file->atEnd) {
    ssize_t got = ::read(file->fd, file->block + file->end, file->blockSize - file->end);
    if (got < 0) {
      if (errno == EINTR) continue;
      file->failed = true;
      file->error = osFailure(file->path);
      return false;
    }
    if (got == 0) file->atEnd = true;
    file->end += size_t(got);
  }
  return true;
}

static TextFile* newTextFile(int fd, const std::string& path, size_t blockSize) {
  blockSize = std::max(blockSize > 0 ? blockSize : kDefaultBlockSize, kMinimumBlockSize);
  char* block = static_cast<char*>(std::malloc(blockSize));
  if (!block) return nullptr;
  TextFile* file = new TextFile;
  file->fd = fd;
  file->block = block;
  file->blockSize = blockSize;
  file->path = path;
  return file;
}

Status openTextFile(const std::string& path, TextFile** file, size_t bufferSize) {
  *file = nullptr;
  if (path.empty()) return failure(StatusCode::notFound, "(empty path)", "no file named");
  if (injectFault(kFaultOpen)) return osFailure(path);
  int fd;
  Status status = openRegularFile(path, O_RDONLY, &fd);
  if (!status.ok()) return status;
  TextFile* opened = newTextFile(fd, path, bufferSize);
  if (!opened) {
    close(fd);
    return failure(StatusCode::noMemory, path, "no memory for the read buffer");
  }
  // A UTF-8 byte-order mark is no text: a Windows editor writes one before
  // the head, which must still be read as a head. A failed read here is
  // reported by the first readTextLine.
  if (fillBlock(opened, sizeof kUtf8Bom) && opened->end >= sizeof kUtf8Bom &&
      std::memcmp(opened->block, kUtf8Bom, sizeof kUtf8Bom) == 0)
    opened->pos = sizeof kUtf8Bom;
  *file = opened;
  return {};
}

int readTextLine(TextFile* file, char* buffer, int size) {
  if (size <= 0) return 0;
  if (injectFault(kFaultRead)) {
    file->error = osFailure(file->path);
    return -1;
  }
  size_t count = 0;
  const size_t room = size_t(size) - 1;
  while (count < room) {
    if (file->bytesRead >= kTextByteLimit) {
      file->error = failure(StatusCode::ioError, file->path,
                            "longer than " + std::to_string(kTextByteLimit >> 20) + " MiB; not read further");
      return -1;
    }
    if (!fillBlock(file, 1)) return -1;
    if (file->pos == file->end) {  // the end of the file
      file->bytesRead++;
      break;
    }
    // A run of ordinary characters is copied whole.
    const char* run = file->block + file->pos;
    size_t length = std::min({file->end - file->pos, room - count, size_t(kTextByteLimit - file->bytesRead)});
    // Three library scans (vectorised) beat one loop testing each byte.
    size_t plain = length;
    for (char special : {'\n', '\r', '\x1a'}) {
      const void* found = std::memchr(run, special, plain);
      if (found) plain = size_t(static_cast<const char*>(found) - run);
    }
    std::memcpy(buffer + count, run, plain);
    count += plain;
    file->pos += plain;
    file->bytesRead += plain;
    if (plain == length) continue;

    char c = run[plain];
    if (c != '\n') {
      // A CR or a Ctrl-Z: what it means depends on the byte after it.
      if (!fillBlock(file, 2)) return -1;
      bool hasNext = file->end - file->pos >= 2;
      char next = hasNext ? file->block[file->pos + 1] : '\0';
      if (c == '\r' && hasNext && next == '\n') {
        file->pos++;  // CR LF arrives as LF
      } else if (c == 0x1A && !hasNext) {
        file->pos++;  // a Ctrl-Z as the last byte ends the text
        file->bytesRead++;
        break;
      } else {
        buffer[count++] = c;
        file->pos++;
        file->bytesRead++;
        continue;
      }
    }
    buffer[count++] = '\n';
    file->pos++;
    file->bytesRead++;
    break;
  }
  buffer[count] = '\0';
  return int(count);
}

Status textFileError(const TextFile* file) { return file->error; }

void closeTextFile(TextFile* file) {
  if (!file) return;
  close(file->fd);
  std::free(file->block);
  delete file;
}

Status openStandardInput(TextFile** file) {
  *file = nullptr;
  const std::string name = "(standard input)";
  if (injectFault(kFaultOpen)) return osFailure(name);
  int fd = dup(0);
  if (fd < 0) return osFailure(name);
  TextFile* opened = newTextFile(fd, name, 0);
  if (!opened) {
    close(fd);
    return failure(StatusCode::noMemory, name, "no memory for the read buffer");
  }
  *file = opened;
  return {};
}
