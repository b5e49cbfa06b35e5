// The two passes over the command line.
#pragma once

#include "platform/status.h"

struct InputFindings;

// Pass 1: part buffer, defaults, program directory, -C and -T. Fails with
// code invalid for an argument that is not an acceptable option (the run
// then shows the help screen), with noMemory when there is no part buffer.
Status scanPathOptions(int argc, char** argv);

// Pass 2: every other option, overriding the configuration file and text
// head; a refused address and the warnings go into *findings.
void applyOptionOverrides(int argc, char** argv, InputFindings* findings);

// The help screen on standard output; ends the process with exitCode
// (1 for -? and a refused argument, 0 when asked for with -h or --help).
[[noreturn]] void showHelp(int exitCode = 1);

// --version and --help (or -h) anywhere on the command line are answered
// before the run starts, and end the process with exit code 0.
void answerInfoRequests(int argc, char** argv);

// -Q must be known before the banner; -C decides whether the configuration
// file is searched for.
bool asksForQuiet(int argc, char** argv);

// -K must be known before the text is read: the text is claimed first.
bool asksToKillText(int argc, char** argv);

// True when an argument is -C: the configuration file was named, so it must exist.
bool namesConfigFile(int argc, char** argv);
