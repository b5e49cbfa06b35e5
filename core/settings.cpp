// The once-per-run records and their defaults.
#include "core/settings.h"
#include "quillox_version.h"

#include <cstring>

PostSettings settings;
RunState runState;
char* partBuffer = nullptr;
int32_t partLength = 0;

void resetSettings() {
  settings = PostSettings{};
  boundedCopy(settings.toName, "All", kNameLimit);
  boundedCopy(settings.fromName, "Quillox " QUILLOX_VERSION "/32", kNameLimit);
  boundedCopy(settings.subject, "Automated Posting", kSubjectLimit);
  settings.splitKb = 12;
  settings.attributes = kAttrLocal;
  settings.lockWaitSeconds = kDefaultLockWaitSeconds;
  runState = RunState{};
}
