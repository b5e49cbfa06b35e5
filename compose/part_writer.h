// Writes the loaded text into an open, locked area as one message per part.
#pragma once

#include <cstdint>
#include <vector>

#include "compose/post_plan.h"
#include "platform/status.h"

struct Area;

// Writes the parts of plan, part n with the n-th serial of plan.serials; a
// plan with fewer serials than parts is refused (code invalid) before
// anything is written. Ok when every part was staged in the area; else the
// library's reason for the first message it refused (closeArea then commits
// nothing more). *storedSerials is the serial of each part staged, in order
// (for the run log).
Status writeParts(Area* area, const PostPlan& plan, std::vector<uint32_t>* storedSerials);
