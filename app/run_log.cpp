#include "app/run_log.h"

#include <cstdio>
#include <cstdlib>

#include "core/settings.h"
#include "platform/digits.h"
#include "platform/platform.h"

std::string isoTimestamp(time_t t) {
  struct tm local;
  if (!toLocalTime(t, &local)) return "0000-00-00T00:00:00";
  int offset = utcOffsetMinutes(t);
  // Sign and size are split because / and % keep the sign: -210 minutes becomes '-', 3 and 30,
  // giving -03:30.
  int away = offset < 0 ? -offset : offset;
  char zone[8];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', away / 60 % 100, away % 60);
  return formatTime("%Y-%m-%dT%H:%M:%S", local) + zone;
}

uint32_t firstNewNumber(Area* area, const AreaFormatInfo& format) {
  std::vector<uint32_t> numbers;
  uint32_t highest = 0;
  if (listMessages(area, &numbers).ok() && !numbers.empty()) highest = numbers.back();
  return highest < format.firstNumber ? format.firstNumber : highest + 1;
}

std::string postedOutcome(uint32_t firstNumber, const std::vector<uint32_t>& serials) {
  std::string line = "posted " + std::to_string(serials.size()) + " part(s) to " + settings.areaPath + ":";
  // A post of thousands of parts makes a long line: each part is ", #number serial".
  line.reserve(line.size() + serials.size() * 21);
  for (size_t i = 0; i < serials.size(); i++) {
    char part[24];
    size_t n = 0;
    if (i) part[n++] = ',';
    part[n++] = ' ';
    part[n++] = '#';
    n += putDecimal(part + n, uint32_t(firstNumber + i));
    part[n++] = ' ';
    putHex8(part + n, serials[i]);
    line.append(part, n + 8);
  }
  return line;
}

Status appendRunLog(const std::string& outcome) {
  if (settings.logPath.empty()) return {};
  std::string line = isoTimestamp(clockNow()) + " quillox[" + std::to_string(processId()) + "]: " + outcome + "\n";
  return appendLocked(settings.logPath, line);
}

void logRunFailure(const char* message, int exitCode, const Status& why) {
  std::string text = message;
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string outcome = "failed with exit code " + std::to_string(exitCode) + " (" + settings.areaPath + "): " + text;
  if (!why.reason.empty()) outcome += " " + why.reason;
  Status logged = appendRunLog(outcome);
  if (!logged.ok()) printReason("quillox", logged.reason);
}
