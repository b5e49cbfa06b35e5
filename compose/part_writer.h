// Writes the loaded text into an open, locked area as one message per part.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/status.h"

struct Area;

// Reserves the MSGID serials of the whole post (one per planned part) in the
// sequencer file, before anything is written. A sequencer that cannot be used
// fails the run: no other source knows which serials it handed out.
Status reserveMsgidSerials();

// Ok when every part was staged in the area; else the library's reason for
// the first message it refused (closeArea then commits nothing more). Uses
// the serials reserveMsgidSerials took.
Status writeParts(Area* area);

// The MSGID serial of each part the last writeParts stored, in order (for the run log).
extern std::vector<uint32_t> writtenSerials;
