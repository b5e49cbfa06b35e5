// The program's own path and its environment.
#include "platform/platform.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

std::string programPath(const char* argv0) {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no terminating null, so the returned length bounds the string.
  if (n > 0) return std::string(buffer, size_t(n));
  return argv0 ? std::string(argv0) : std::string();
}

// Once ignored, a write to a pipe nobody reads fails with EPIPE instead of ending the process.
void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

int processId() { return int(getpid()); }
std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}
