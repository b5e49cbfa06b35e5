#include "app/toss_notice.h"

#include "core/settings.h"
#include "platform/platform.h"

std::vector<std::string> tossNoticeProblems(const std::string& tossTag) {
  if (settings.isNetmail || settings.tossLogPath.empty() || !tossTag.empty()) return {};
  return {settings.tossLogPath + ": no Tag: for this area, so the tosser cannot be told of the post"};
}

void tellTosser(const std::string& tossTag, std::vector<std::string>* warnings) {
  // Netmail outside the area table has no tag to announce: it is routed.
  if (!settings.tossLogPath.empty() && (!settings.isNetmail || !tossTag.empty())) {
    std::vector<std::string> problems = tossNoticeProblems(tossTag);
    if (!problems.empty()) {
      warnings->insert(warnings->end(), problems.begin(), problems.end());
    } else {
      Status status = appendLocked(settings.tossLogPath, tossTag + "\n");
      if (!status.ok()) warnings->push_back(status.reason);
    }
  }
  if (!settings.flagPath.empty()) {
    Status status = touchFile(settings.flagPath);
    if (!status.ok()) warnings->push_back(status.reason);
  }
}
