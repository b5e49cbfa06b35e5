// The plan of one post into one area, made once before the area is touched:
// its parts, the trailer every echomail part carries and the MSGID serials
// reserved for it. A run that posts into several areas plans each post.
#pragma once

#include <cstdint>
#include <string>

#include "compose/part_plan.h"
#include "platform/status.h"

// The serials first, first + 1, ... (coming round after ffffffff), count of them.
struct SerialRange {
  uint32_t first = 0;
  uint32_t count = 0;
};

struct PostPlan {
  PartPlan parts;
  std::string trailer;  // empty for netmail
  SerialRange serials;  // empty until reserveMsgidSerials fills it
};

// The parts and the trailer of textStore under the settings; no serials yet.
PostPlan planPost();

// Reserves count MSGID serials in the sequencer file, before anything is
// written. A sequencer that cannot be used fails the run: no other source
// knows which serials it handed out. *reserved is set only on success.
Status reserveMsgidSerials(int32_t count, SerialRange* reserved);
