// Squish bases: stand-in until the format writer lands; opens existing bases only.
#include "msgbase/area.h"
#include "platform/platform.h"

bool squishOpen(Area* area, int mode) {
  (void)mode;
  return isRegularFile(area->path + ".sqd") && isRegularFile(area->path + ".sqi");
}
AreaLock squishLock(Area*, int) { return AreaLock::locked; }
bool squishAppend(Area*, const Message&) { return false; }
bool squishClose(Area*) { return true; }
bool squishList(Area*, std::vector<uint32_t>* numbers) { numbers->clear(); return true; }
bool squishRead(Area*, uint32_t, StoredMessage*) { return false; }
std::vector<std::string> squishCheck(Area*) { return {}; }
