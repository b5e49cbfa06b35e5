// One start of the tool, from the banner to the exit code.
#pragma once

#include <string>

#include "msgbase/msgbase.h"

// The banner, shown first on every run.
extern const char* const kBannerText;
// What --version prints.
extern const char* const kVersionLine;
// The origin text used when neither a control line nor the area's origin file gives one.
extern const char* const defaultOriginText;

// The run's area, parsed once from the settings, and the type code handed to
// openArea for it (parseAreaSpec and areaTypeCode, msgbase.h).
struct AreaChoice {
  AreaSpec area;
  int typeCode;
};
AreaChoice chooseArea();

// Never returns: every way out ends the process with its exit code.
[[noreturn]] void runPosting(int argc, char** argv);
