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
  unknownCharset,
  notConvertible,
  invalidValue,
  sequencerFailed,
  textBusy,
  areaTableInvalid,
  notAnArea,
};

// Writes the failure's message and the reason, and ends the process with the
// failure's exit code.
[[noreturn]] void endRun(RunFailure failure, const Status& why);

// The same message, reason and log line for one area of several; returns
// the exit code instead of ending the run.
int reportFailure(RunFailure failure, const Status& why);
