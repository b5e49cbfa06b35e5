// *.MSG directories beyond what area.h declares for every format.
#pragma once

#include <string>
#include <vector>

#include "msgbase/area.h"

// Temporary files an interrupted append left in the directory. They are no
// messages and no damage (msgDirCheck leaves them out); quillox-area check
// mentions them so a sysop can remove them.
std::vector<std::string> msgDirLeftovers(Area* area);
