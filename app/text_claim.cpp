#include "app/text_claim.h"

#include "core/settings.h"
#include "platform/platform.h"

namespace {

// Beyond the area's lock wait: the time a run may take for its post.
constexpr int kClaimMarginSeconds = 60;

File claimedText;  // open until the process ends, so the lock outlives the deletion

}  // namespace

Status claimTextFile() {
  // A text replaced while this run waited is a new text: claim that one.
  for (int attempt = 0; attempt < 3; attempt++) {
    (void)closeFile(&claimedText);  // opened for reading: a close has nothing to report
    bool waited = attempt > 0;
    Status status = openFile(settings.textPath, kOpenRead | kOpenRegularOnly, &claimedText);
    if (!status) {
      if (waited && !pathExists(settings.textPath))
        return failure(StatusCode::notFound, settings.textPath, "posted and deleted by another run (-K)");
      return status;
    }
    status = lockWholeFile(claimedText, settings.lockWaitSeconds + kClaimMarginSeconds);
    if (!status) return status;
    if (pathNamesFile(settings.textPath, claimedText)) return {};
    if (!pathExists(settings.textPath))
      return failure(StatusCode::notFound, settings.textPath, "posted and deleted by another run (-K)");
  }
  return failure(StatusCode::busy, settings.textPath, "replaced again and again while waiting (-K)");
}
