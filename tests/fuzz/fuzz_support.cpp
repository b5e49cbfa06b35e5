/*
 * Sets up the files the fuzz targets read back; a directory or file that cannot be made or filled
 * aborts, so the target never runs on missing input.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

const std::string& fuzzDirectory() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillox-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX, so it needs a writable, NUL-ended copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) std::abort();
    return std::string(name.data());
  }();
  return dir;
}

void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void silenceConsole() {
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
}
