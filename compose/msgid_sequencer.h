// The MSGID sequencer: a small state file that holds the next free serial, so
// that runs started at the same instant, by one user or several, never hand
// out the same serial. A run reserves all the serials of its post at once,
// under an exclusive lock, and makes the new value durable before it uses
// any of them: a crash can skip serials, never repeat one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

// The state file when no Sequencer: line names one, below the user's state
// directory ($XDG_STATE_HOME, else ~/.local/state).
constexpr const char* kSequencerDirectory = "quillox";
constexpr const char* kSequencerFileName = "msgid-serial";
constexpr int kSequencerLockWaitSeconds = 10;
// The stored value: eight lower-case hex digits and a line end. An empty file,
// or the first digits of a first value, holds no serial yet.
constexpr int kSequencerValueSize = 9;

// settings.sequencerPath when set; else the per-user file. Fails when no
// state directory can be named (neither XDG_STATE_HOME nor HOME set).
Status sequencerPath(std::string* path);

// Reserves count serials in the state file at path, creating it and its
// directories as needed: *first = the larger of clockReading and the stored
// value, and first + count is stored. On failure nothing is reserved, and a
// damaged file is left as it is, so its value is never lowered.
Status reserveSerials(const std::string& path, uint32_t count, uint32_t clockReading, uint32_t* first);
