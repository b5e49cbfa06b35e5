// errno to status, in one place.
#include "platform/status.h"

#include <cstdio>

#include <cerrno>
#include <cstring>

Status failure(StatusCode code, const std::string& what, const std::string& why) {
  // With an empty what, the reason is the cause alone, with no leading colon.
  return Status{code, what.empty() ? why : what + ": " + why};
}

std::string hexWord(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", unsigned(v));
  return text;
}

// Reads errno as it stands, so call this before anything else that may change it, such as close.
Status osFailure(const std::string& what) { return osFailure(what, errno); }

// ENOSPC on "a.sqd" gives noSpace and "a.sqd: No space left on device". An errno not listed stays
// ioError, and an empty path is shown as ".".
Status osFailure(const std::string& what, int error) {
  StatusCode code = StatusCode::ioError;
  switch (error) {
    case ENOENT:
    case ENOTDIR: code = StatusCode::notFound; break;
    case EEXIST: code = StatusCode::exists; break;
    case ENOSPC:
    case EDQUOT: code = StatusCode::noSpace; break;
    case EAGAIN: code = StatusCode::busy; break;
    case EACCES:
    case EPERM:
    case EROFS: code = StatusCode::denied; break;
    case ENOMEM: code = StatusCode::noMemory; break;
    default: break;
  }
  return failure(code, what.empty() ? "." : what, std::strerror(error));
}

void printReason(const char* program, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
}
