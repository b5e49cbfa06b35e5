// Warnings about lines of the configuration file and the text head that the
// run does not apply as they were written. Each goes to standard error as it
// is found, naming the file and the line; the dry run (-D) lists them again.
#pragma once

#include <string>
#include <vector>

// "FILE:LINE: what", in the order found.
extern std::vector<std::string> inputWarnings;

// Writes "quillox: FILE:LINE: what" to standard error and keeps it.
void warnInput(const std::string& file, int line, const std::string& what);
