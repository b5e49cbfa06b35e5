// The bounded tries at a new name: another writer may take the name tried,
// so the next one is tried, but a directory full of taken names must not
// keep a run going forever.
#include "platform/platform.h"

bool tryNextName(NameClaim* claim, const Status& tried) {
  claim->last = tried;
  claim->tries++;
  return tried.code == StatusCode::exists && claim->tries < kNameClaimTries;
}

Status claimResult(const NameClaim& claim, const std::string& where, const std::string& what) {
  if (claim.last.code != StatusCode::exists) return claim.last;
  return failure(StatusCode::busy, where, "no free " + what + " after " + std::to_string(kNameClaimTries) + " tries");
}
