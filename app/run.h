// One start of the tool, from the banner to the exit code.
#pragma once

#include <string>

// The banner, shown first on every run.
extern const char* const kBannerText;
// What --version prints.
extern const char* const kVersionLine;
// The origin text used when neither a control line nor the area's origin file gives one.
extern const char* const defaultOriginText;

// The path and type code handed to openArea for the current settings, as
// parseAreaSpec and areaTypeCode (msgbase.h) make them for the four formats.
struct AreaChoice {
  std::string path;
  int typeCode;
};
AreaChoice chooseArea();

// Never returns: every way out ends the process with its exit code.
[[noreturn]] void runPosting(int argc, char** argv);
