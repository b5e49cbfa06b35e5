// Shared by the fuzz targets: a private scratch directory per process and
// writing the fuzzer's bytes into files there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A directory under $TMPDIR (or /tmp) made once per process; the fuzz
// targets reuse their files in it from one input to the next.
const std::string& fuzzDirectory();

void writeBytes(const std::string& path, const uint8_t* data, size_t size);

// Standard output goes to /dev/null: the readers print their console lines.
void silenceConsole();
