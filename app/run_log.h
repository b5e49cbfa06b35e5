// The run log (LogFile:): one line appended per run, in the style of
// tossers' logs, so a cron job leaves a trace of what it posted.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/status.h"

// "2026-12-16T21:03:04+01:00": ISO 8601 local time with its UTC offset.
std::string isoTimestamp(time_t t);

// The number the first message of this post gets: the area's highest number
// plus one, and at least the format's first number. Taken under the lock,
// before writing.
uint32_t firstNewNumber(Area* area, const AreaFormatInfo& format);

// "posted 2 part(s) to AREA: #5 5a1b2c00, #6 5a1b2c01".
std::string postedOutcome(uint32_t firstNumber, const std::vector<uint32_t>& serials);

// Appends "TIMESTAMP quillox[PID]: OUTCOME" to settings.logPath (no-op when
// no log is set).
Status appendRunLog(const std::string& outcome);

// The failure line of a run that ends with message and exit code.
void logRunFailure(const char* message, int exitCode, const Status& why);
