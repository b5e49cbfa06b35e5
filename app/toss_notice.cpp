/*
 * Announces a post in two independent steps: an echo tag line in the toss log, then a touch of the
 * flag file. tellTosser takes its missing-tag test from tossNoticeProblems, so both report the
 * same text.
 */
#include "app/toss_notice.h"

#include "core/settings.h"
#include "platform/platform.h"

std::vector<std::string> tossNoticeProblems() {
  if (settings.isNetmail || settings.tossLogPath.empty() || settings.echoTag[0] != '\0') return {};
  return {settings.tossLogPath + ": no Tag: for this area, so the tosser cannot be told of the post"};
}

void tellTosser(std::vector<std::string>* warnings) {
  // Netmail is routed, not scanned by area: it has no tag to announce.
  if (!settings.isNetmail && !settings.tossLogPath.empty()) {
    std::vector<std::string> problems = tossNoticeProblems();
    if (!problems.empty()) {
      warnings->insert(warnings->end(), problems.begin(), problems.end());
    } else {
      Status status = appendLocked(settings.tossLogPath, std::string(settings.echoTag) + "\n");
      if (!status) warnings->push_back(status.reason);
    }
  }
  // Reached for netmail too, and even when the toss log step failed.
  if (!settings.flagPath.empty()) {
    Status status = touchFile(settings.flagPath);
    if (!status) warnings->push_back(status.reason);
  }
}
