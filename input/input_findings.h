// What reading the run's input found besides the settings: the first value
// of each kind that was refused, and the warnings about lines of the
// configuration file, the text head and options that the run does not apply
// as they were written. Each warning goes to standard error as it is found;
// the dry run (-D) lists them again. The run ends on a refusal before the
// area is opened.
#pragma once

#include <string>
#include <vector>

#include "input/control_line.h"

struct InputFindings {
  Refusal address;                    // the first refused address value; source empty: none
  Refusal value;                      // the first refused LockWait:, TzUtc: or Tag: value
  std::vector<std::string> warnings;  // "FILE:LINE: what" or "OPTION: what", in the order found
};

// Keeps refusal in the slot of its kind unless one came first there; a
// refusal with no source is none and changes nothing.
void keepRefusal(InputFindings* findings, const Refusal& refusal);

// Writes "quillox: WARNING" to standard error and keeps it.
void warnInput(InputFindings* findings, const std::string& warning);
// The same for a line of a file: "FILE:LINE: what".
void warnInput(InputFindings* findings, const std::string& file, int line, const std::string& what);
