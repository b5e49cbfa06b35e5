// A body line never speaks for the node: a text from someone else (a
// report, a forwarded mail) may hold lines that tossers and readers would
// take for control lines or trailer lines, and route or drop the message by
// them. Such lines are changed so that they read as text.
#pragma once

#include <cstdint>

#include "platform/status.h"

// Guards every line of textStore: a leading ^A becomes "@", a leading
// "SEEN-BY:" becomes "SEEN+BY:", and in echomail (echomail true) a first line
// that starts with "AREA:" gets a blank before it. A warning on standard
// error names the first such line and how many there were (*changed, when
// given). Fails with code noMemory when a line cannot be made longer.
Status guardBodyLines(bool echomail, int32_t* changed = nullptr);
