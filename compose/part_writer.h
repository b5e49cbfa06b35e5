// Writes the loaded text into an open, locked area as one message per part.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/status.h"

struct Area;

// Ok when every part reached the area; else the library's reason for the
// first message it refused. Parts written before stay in the area.
Status writeParts(Area* area);

// The MSGID serial of each part the last writeParts stored, in order (for the run log).
extern std::vector<uint32_t> writtenSerials;
