#include "input/input_warnings.h"

#include <cstdio>

std::vector<std::string> inputWarnings;

void warnInput(const std::string& file, int line, const std::string& what) {
  std::string warning = file + ":" + std::to_string(line) + ": " + what;
  std::fflush(stdout);  // the console line it belongs to comes first
  std::fprintf(stderr, "quillox: %s\n", warning.c_str());
  std::fflush(stderr);
  inputWarnings.push_back(warning);
}
