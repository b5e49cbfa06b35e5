// The one place that decides whether an OS call fails on purpose.
#include "platform/fault_plan.h"

#include <unistd.h>

FaultPlan faultPlan;

bool injectFault(FaultCall call, bool partWrite) {
  if (faultPlan.failAt <= 0 || !(faultPlan.calls & call)) return false;
  long n = ++faultPlan.counted;
  if (n < faultPlan.failAt || (n > faultPlan.failAt && !faultPlan.persist)) return false;
  if (faultPlan.crash && !partWrite) crashNow();
  errno = faultPlan.error;
  return true;
}

void crashNow() { _exit(faultPlan.crashExitCode); }
