// The exit codes of quillox, one per way a run can end.
#pragma once

enum ExitCode {
  kExitDone = 0,
  kExitHelp = 1,          // bad argument or -?
  kExitNoText = 2,        // out of memory, no body lines, or text the area's charset cannot hold
  kExitTextNotFound = 3,  // the text (or configuration, origin) file cannot be read
  kExitNoAddress =
      4,  // no own address, a bad address, charset or control line value, or echomail in a packet without a tag
  kExitWriteFailed = 5,     // the message base refused a write
  kExitAreaFailed = 6,      // area cannot be opened or locked, or the MSGID sequencer cannot be used
  kExitFollowUpFailed = 7,  // posted, but a follow-up step failed
};
