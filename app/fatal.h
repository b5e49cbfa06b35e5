// Exit codes and the one way a run ends on a fatal condition.
#pragma once

enum ExitCode {
  exitDone = 0,
  exitHelp = 1,           // bad argument or -?
  exitNoText = 2,         // out of memory, or no body lines in the text file
  exitTextNotFound = 3,
  exitNoAddress = 4,
  exitWriteFailed = 5,    // the message base refused a write
  exitAreaFailed = 6,     // area cannot be opened, or is locked by another program
};

// Writes message to standard output as it stands (messages carry their own
// "\nError; ...\n\n" framing) and ends the process with code.
[[noreturn]] void fatal(const char* message, int code);
