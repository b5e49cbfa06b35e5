// The one place that decides whether an OS call fails on purpose.
#include "platform/fault_plan.h"

#include <unistd.h>

#include "platform/power_cut.h"

FaultPlan faultPlan;

bool injectFault(FaultCall call, bool partWrite) {
  if (faultPlan.failAt <= 0 || !(faultPlan.calls & call)) return false;
  long n = ++faultPlan.counted;
  if (n < faultPlan.failAt || (n > faultPlan.failAt && !faultPlan.persist)) return false;
  if (faultPlan.crash && !partWrite) crashNow();
  errno = faultPlan.error;
  return true;
}

void crashNow() {
  if (faultPlan.powerCut) powerCutUndo();
  _exit(faultPlan.crashExitCode);
}

void crashInWrite(int fd, const void* data, size_t size, uint64_t offset) {
  // A killed process has handed its half to the OS; after a power cut only a
  // torn write leaves anything of it.
  if (faultPlan.powerCut) powerCutUndo();
  if (!faultPlan.powerCut || faultPlan.tornWrite) {
    ssize_t written = pwrite(fd, data, size / 2, off_t(offset));
    (void)written;
  }
  crashNow();
}
