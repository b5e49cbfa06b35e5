// The once-per-run records and their defaults.
#include "app/settings.h"

#include <cstring>

PostSettings settings;
RunState runState;
char* partBuffer = nullptr;
int32_t partLength = 0;

void resetSettings() {
  // Clears every field first, so those not set below end as zero or empty. partBuffer and
  // partLength are left as they are.
  settings = PostSettings{};
  boundedCopy(settings.toName, "All", nameLimit);
  boundedCopy(settings.fromName, "Quillox 1.0/32", nameLimit);
  boundedCopy(settings.subject, "Automated Posting", subjectLimit);
  settings.splitKb = 12;
  settings.attributes = attrLocal;
  runState = RunState{};
}
