// Every way a run can fail, with its console message and exit code, in one
// table. The message goes to standard output byte for byte as the sysop's
// scripts know it; the reason (file and cause) to standard error on one line.
#pragma once

#include "platform/status.h"

enum class RunFailure {
  outOfMemory,
  noBody,
  textNotFound,
  configUnreadable,
  originUnreadable,
  noAddress,
  invalidAddress,
  openFailed,
  locked,
  lockFailed,
  writeFailed,
  noEchoTag,
};

// Writes the failure's message and the reason, and ends the process with the
// failure's exit code.
[[noreturn]] void endRun(RunFailure failure, const Status& why);
