// Stand-in: replaced by the configuration and origin file readers.
#include "input/config_files.h"

#include "app/settings.h"

void readConfigFile() {}
std::string originFilePath() { return std::string(); }
bool readOriginFile() { return false; }
