// The table of run failures: message on standard output, exit code.
#include "app/run_failures.h"

#include <cstdio>
#include <cstdlib>

#include "app/run_log.h"
#include "core/exit_codes.h"
#include "platform/platform.h"

namespace {

struct FailureEntry {
  RunFailure failure;
  const char* message;
  int exitCode;
};

const FailureEntry kFailures[] = {
    {RunFailure::outOfMemory, "\nError; Out of memory!\n\n", kExitNoText},
    {RunFailure::noBody, "\nError; no control information in file!\n\n", kExitNoText},
    {RunFailure::textNotFound, "\nError; Text file not found!\n\n", kExitTextNotFound},
    {RunFailure::configUnreadable, "\nError; Configuration file not found!\n\n", kExitTextNotFound},
    {RunFailure::originUnreadable, "\nError; Origin file could not be read!\n\n", kExitTextNotFound},
    {RunFailure::noAddress, "\nError; No address set!\n\n", kExitNoAddress},
    {RunFailure::invalidAddress, "\nError; Invalid address!\n\n", kExitNoAddress},
    {RunFailure::openFailed, "\nError; Message base open failed!\n\n", kExitAreaFailed},
    {RunFailure::locked, "\nError; Message base is locked by another program!\n\n", kExitAreaFailed},
    {RunFailure::lockFailed, "\nError; Message base could not be locked!\n\n", kExitAreaFailed},
    {RunFailure::writeFailed, "\nError; Message base write failed!\n\n", kExitWriteFailed},
    {RunFailure::noEchoTag, "\nError; No echo tag set!\n\n", kExitNoAddress},
    {RunFailure::unknownCharset, "\nError; Unknown charset!\n\n", kExitNoAddress},
    {RunFailure::notConvertible, "\nError; Text does not fit the area's charset!\n\n", kExitNoText},
    {RunFailure::invalidValue, "\nError; Invalid control line value!\n\n", kExitNoAddress},
    {RunFailure::textBusy, "\nError; Text file is in use by another run!\n\n", kExitAreaFailed},
    {RunFailure::sequencerFailed, "\nError; MSGID sequencer could not be used!\n\n", kExitAreaFailed},
    {RunFailure::areaTableInvalid, "\nError; Invalid area table!\n\n", kExitNoAddress},
    {RunFailure::notAnArea, "\nError; Not a message area!\n\n", kExitNoAddress},
};

// Searches by value, so the rows need not follow the order of the enum. A new RunFailure without a
// row would end with the out of memory message and its code.
const FailureEntry& entryOf(RunFailure failure) {
  for (const FailureEntry& entry : kFailures)
    if (entry.failure == failure) return entry;
  return kFailures[0];  // unreachable: every failure has its row
}

}  // namespace

int reportFailure(RunFailure failure, const Status& why) {
  const FailureEntry& entry = entryOf(failure);
  restoreStandardOutput();  // a quiet run still shows its failure
  std::fputs(entry.message, stdout);
  std::fflush(stdout);
  if (!why.reason.empty()) printReason("quillox", why.reason);
  logRunFailure(entry.message, entry.exitCode, why);
  std::fflush(stderr);
  return entry.exitCode;
}

void endRun(RunFailure failure, const Status& why) { std::exit(reportFailure(failure, why)); }
