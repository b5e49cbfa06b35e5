/*
 * Writes the message unchanged, flushes it and exits with code.
 */
#include "app/fatal.h"

#include <cstdio>
#include <cstdlib>

void fatal(const char* message, int code) {
  std::fputs(message, stdout);
  std::fflush(stdout);
  std::exit(code);
}
