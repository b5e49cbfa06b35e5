#include "app/toss_notice.h"

#include "core/settings.h"
#include "platform/platform.h"

void tellTosser(std::vector<std::string>* warnings) {
  // Netmail is routed, not scanned by area: it has no tag to announce.
  if (!settings.isNetmail && !settings.tossLogPath.empty()) {
    if (settings.echoTag[0] == '\0') {
      warnings->push_back(settings.tossLogPath + ": no Tag: for this area, so the tosser was not told");
    } else {
      Status status = appendLocked(settings.tossLogPath, std::string(settings.echoTag) + "\n");
      if (!status) warnings->push_back(status.reason);
    }
  }
  if (!settings.flagPath.empty()) {
    Status status = touchFile(settings.flagPath);
    if (!status) warnings->push_back(status.reason);
  }
}
