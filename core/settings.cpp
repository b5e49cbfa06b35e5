// The once-per-run records and their defaults.
#include "core/settings.h"
#include "quillox_version.h"

#include <cstring>

PostSettings settings;
char* partBuffer = nullptr;
int32_t partLength = 0;

const char* const kDefaultToName = "All";
const char* const kDefaultFromName = "Quillox " QUILLOX_VERSION "/32";
const char* const kDefaultSubject = "Automated Posting";

void resetNamesAndSubject() {
  // The field has room for kTextFieldRoom characters, but only kNameLimit + 1 bytes are written;
  // the NUL at the end of the copy ends the text.
  boundedCopy(settings.toName, kDefaultToName, kNameLimit);
  boundedCopy(settings.fromName, kDefaultFromName, kNameLimit);
  boundedCopy(settings.subject, kDefaultSubject, kSubjectLimit);
}

void resetSettings() {
  settings = PostSettings{};
  resetNamesAndSubject();
  settings.splitKb = kDefaultSplitKb;
  settings.attributes = kAttrLocal;
  settings.lockWaitSeconds = kDefaultLockWaitSeconds;
}
