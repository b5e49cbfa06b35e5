// Shared by the benchmarks: scratch directories and a plain message header.
#pragma once

#include <cstddef>
#include <string>

#include "msgbase/msgbase.h"

// A new directory under $QUILLOX_BENCH_DIR (default /tmp), so a run can be
// pointed at another file system (e.g. /dev/shm).
std::string newBenchDirectory();

// One such directory per program, made on first use.
const std::string& benchScratch();

// A local message from Bench to All at 2:240/5 with this subject.
MessageHeader benchHeader(const char* subject);

// A new file of exactly these bytes (none when size is 0); a failure ends
// the program, as with mustSucceed.
void writeBenchFile(const std::string& path, const void* data, size_t size);

// A setup step the figures depend on: a failure ends the program with its
// reason, so that no figure is taken from a broken setup.
void mustSucceed(const Status& status);
