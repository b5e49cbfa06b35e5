#include "app/text_claim.h"

#include "core/settings.h"
#include "input/text_loader.h"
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
    if (!status.ok()) {
      if (waited && !pathExists(settings.textPath))
        return failure(StatusCode::notFound, settings.textPath, "posted and deleted by another run (-K)");
      return status;
    }
    status = lockWholeFile(claimedText, settings.lockWaitSeconds + kClaimMarginSeconds);
    if (!status.ok()) return status;
    if (pathNamesFile(settings.textPath, claimedText)) return {};
    if (!pathExists(settings.textPath))
      return failure(StatusCode::notFound, settings.textPath, "posted and deleted by another run (-K)");
  }
  return failure(StatusCode::busy, settings.textPath, "replaced again and again while waiting (-K)");
}

namespace {

std::string hiddenNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + ".quillox-" + std::to_string(processId()) + ".posted";
}

// Why the file now under the hidden name is not the one posted; empty when it is.
std::string differenceFromPosted(const std::string& hidden) {
  if (!claimedText.isOpen() || !pathNamesFile(hidden, claimedText))
    return "another file has taken the text's name since it was read";
  uint64_t now = 0;
  Status status = fingerprintTextFile(hidden, &now);
  if (!status.ok()) return "it cannot be read again to compare: " + status.reason;
  if (now != textStore.fingerprint) return "the text was changed since it was read";
  return "";
}

}  // namespace

Status deleteClaimedText() {
  const std::string& path = settings.textPath;
  if (!isRegularFile(path)) {
    if (!pathExists(path)) return failure(StatusCode::notFound, path, "gone before it could be deleted (-K)");
    return failure(StatusCode::invalid, path, "not a regular file; not deleted (-K)");
  }
  std::string hidden = hiddenNameOf(path);
  Status status = renameNoReplace(path, hidden);
  if (!status.ok()) {
    status.reason += "; the text file was not deleted (-K)";
    return status;
  }
  std::string why = differenceFromPosted(hidden);
  if (why.empty()) {
    status = removeFile(hidden);
    if (!status.ok()) status.reason += "; the posted text was not deleted (-K); it is " + hidden;
    return status;
  }
  Status back = renameNoReplace(hidden, path);
  if (!back.ok())
    return failure(StatusCode::invalid, path,
                   why + "; not deleted (-K), and a third file took the name, so it is kept as " + hidden);
  return failure(StatusCode::invalid, path, why + "; not deleted (-K)");
}
