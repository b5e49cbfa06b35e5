// Planning a post and reserving its MSGID serials.
#include "compose/post_plan.h"

#include <cstdio>

#include "compose/compose.h"
#include "compose/msgid_sequencer.h"
#include "core/settings.h"

PostPlan planPost() {
  PostPlan plan;
  plan.trailer = buildTrailer();
  plan.parts = planParts(int32_t(plan.trailer.size()));
  return plan;
}

Status reserveMsgidSerials(int32_t count, SerialRange* reserved) {
  uint32_t first = 0;
  uint32_t ahead = 0;
  Status status =
      reserveSerials(sequencerPath(), uint32_t(count), msgidClock(), &first, settings.sequencerPath.empty(), &ahead);
  if (!status.ok()) return status;
  // Serials still never repeat, but the clock (or the file) is off: the sysop should know.
  if (ahead > kSerialsPerDay) {
    std::fprintf(stderr,
                 "quillox: %s: the stored MSGID serial runs %u day(s) ahead of the clock; serials go on from it\n",
                 sequencerPath().c_str(), unsigned(ahead / kSerialsPerDay));
    std::fflush(stderr);
  }
  *reserved = SerialRange{first, uint32_t(count)};
  return status;
}
