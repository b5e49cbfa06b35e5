// The configuration file and the area's origin file.
#pragma once

#include <string>

// Applies the control lines of settings.configPath; a missing file is no error.
void readConfigFile();

// The origin file of settings.areaPath: BASE.SQO for a "$" Squish base, else DIR/ORIGIN.
std::string originFilePath();

// Only the first line counts. True when the file was opened (originText replaced,
// possibly by an empty text), false when it cannot be opened.
bool readOriginFile();
