// The MSGID sequencer: a small state file that holds the next free serial, so
// that runs started at the same instant, by one user or several, never hand
// out the same serial. A run reserves all the serials of its post at once,
// under an exclusive lock, and makes the new value durable before it uses
// any of them: a crash can skip serials, never repeat one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

// The state file when no Sequencer: line names one: one file for the whole
// node, in a directory the install makes, so that every user and every HOME
// draws from the same sequence. The build fixes it (QUILLOX_STATE_DIR), or
// leaves it to follow the install's prefix: QUILLOX_STATE_SUBDIR below the
// prefix the program is installed in (QUILLOX_BIN_SUBDIR above the program),
// except for the prefixes /usr and /, whose state is under /var (as
// GNUInstallDirs has it; the install makes the directory by the same rule).
// A program outside such a prefix (a build tree) uses QUILLOX_STATE_DIR. The
// environment variable QUILLOX_STATE_DIR moves it (for tests, or a node that
// keeps its state elsewhere).
#ifndef QUILLOX_STATE_DIR
#define QUILLOX_STATE_DIR "/var/lib/quillox"
#endif
#ifndef QUILLOX_STATE_SUBDIR
#define QUILLOX_STATE_SUBDIR ""
#endif
#ifndef QUILLOX_BIN_SUBDIR
#define QUILLOX_BIN_SUBDIR "bin"
#endif
constexpr const char* kNodeStateDirectory = QUILLOX_STATE_DIR;
constexpr const char* kStateSubdirectory = QUILLOX_STATE_SUBDIR;
constexpr const char* kProgramSubdirectory = QUILLOX_BIN_SUBDIR;
constexpr const char* kSequencerFileName = "msgid-serial";
constexpr int kSequencerLockWaitSeconds = 10;
// The stored value: eight hex digits (written in lower case, read in either)
// and a line end. An empty file, or the first digits of a first value, holds
// no serial yet.
constexpr int kSequencerValueSize = 9;
// A stored value this far ahead of the clock (a day of serials) is told.
constexpr uint32_t kSerialsPerDay = 86400u * 40u;

// settings.sequencerPath when set; else the node's file.
std::string sequencerPath();
// The node's state directory for the program at programFile, when the
// environment does not move it.
std::string nodeStateDirectoryFor(const std::string& programFile);

// Reserves count serials in the state file at path: *first = clockReading
// when it is ahead of the stored value (by less than half of 2^32: serials
// come round), else the stored value; first + count is stored. *storedAhead
// (when given) is how far the stored value that was taken ran ahead of the
// clock, 0 when the clock was taken. A missing
// file is made: with its directories for a file a Sequencer: line names; for
// the node's file (isNodeFile) the directory must exist, and the new file is
// opened to every user of the node. On failure nothing is reserved, and a
// damaged file is left as it is, so its value is never lowered.
Status reserveSerials(const std::string& path, uint32_t count, uint32_t clockReading, uint32_t* first,
                      bool isNodeFile = false, uint32_t* storedAhead = nullptr);

// For the dry run: the checks reserveSerials makes before it writes, and
// none that writes. Fails as reserveSerials would for a missing node
// directory, a file that is no regular file, cannot be opened for writing
// or holds no serial.
Status checkSequencer(const std::string& path, bool isNodeFile = false);
