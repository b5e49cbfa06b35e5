// Writes the loaded text into an open, locked area as one message per part.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/status.h"

struct Area;

// Ok when every part was staged in the area; else the library's reason for
// the first message it refused (closeArea then commits nothing more). The
// MSGID serials of the post are reserved from the sequencer; when it cannot
// be used, a warning goes to standard error and they follow the clock.
Status writeParts(Area* area);

// The MSGID serial of each part the last writeParts stored, in order (for the run log).
extern std::vector<uint32_t> writtenSerials;
