// *.MSG directories: stand-in until the format writer lands; opens existing directories only.
#include "msgbase/area.h"
#include "platform/platform.h"

bool msgDirOpen(Area* area, int mode) {
  (void)mode;
  return isDirectory(area->path);
}
AreaLock msgDirLock(Area*, int) { return AreaLock::locked; }
bool msgDirAppend(Area*, const Message&) { return false; }
bool msgDirClose(Area*) { return true; }
bool msgDirList(Area*, std::vector<uint32_t>* numbers) { numbers->clear(); return true; }
bool msgDirRead(Area*, uint32_t, StoredMessage*) { return false; }
std::vector<std::string> msgDirCheck(Area*) { return {}; }
