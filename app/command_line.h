// The two passes over the command line.
#pragma once

#include "platform/status.h"

// Pass 1: part buffer, defaults, program directory, -C and -T. Fails with
// code invalid for an argument that is not an acceptable option (the run
// then shows the help screen), with noMemory when there is no part buffer.
Status scanPathOptions(int argc, char** argv);

// Pass 2: every other option, overriding the configuration file and text head.
void applyOptionOverrides(int argc, char** argv);

[[noreturn]] void showHelp();

// True when an argument is -C: the configuration file was named, so it must exist.
bool namesConfigFile(int argc, char** argv);
