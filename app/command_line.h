// The two passes over the command line.
#pragma once

// Pass 1: part buffer, defaults, program directory, -C and -T; the help screen
// (exit code 1) for any argument that is not an acceptable option.
void scanPathOptions(int argc, char** argv);

// Pass 2: every other option, overriding the configuration file and text head.
void applyOptionOverrides(int argc, char** argv);

[[noreturn]] void showHelp();
