// Calendar time, local time and C-locale date formatting.
#include "platform/platform.h"

#include <sys/time.h>
#include <time.h>

time_t clockNow() { return std::time(nullptr); }

bool toLocalTime(time_t t, struct tm* out) { return localtime_r(&t, out) != nullptr; }

uint64_t millisecondsSinceEpoch() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec / 1000);
}

// The program never calls setlocale, so strftime runs under the C locale.
std::string formatTime(const char* format, const struct tm& t) {
  char out[128];
  size_t n = std::strftime(out, sizeof out, format, &t);
  return std::string(out, n);
}

int utcOffsetMinutes(time_t t) {
  struct tm local;
  if (!localtime_r(&t, &local)) return 0;
  return int(local.tm_gmtoff / 60);
}
