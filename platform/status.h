// The result of an operation that can fail: a code, and a one-line reason
// that names the file and the cause ("/var/fido/echo.sqd: No space left on
// device"). Made where the failure is seen and handed up unchanged; nothing
// is thrown. Only the top of the program turns a status into a console
// message and an exit code.
//
// Success is the default value, written `return {};` (or `status = {};`).
// A status is never dropped by accident: a caller that has no use for one
// says so with (void) and a comment why.
#pragma once

#include <cstdint>
#include <string>

enum class StatusCode {
  ok,
  notFound,  // the file or directory does not exist
  exists,    // a name that must be new is taken
  ioError,   // the OS refused a read, write, sync or name change
  noSpace,   // the disk is full (ENOSPC, EDQUOT)
  busy,      // another program holds the lock
  denied,    // this user may not do it (EACCES, EPERM, EROFS)
  corrupt,   // stored data contradicts itself
  invalid,   // the caller's input cannot be used
  noMemory,
  followUpFailed,  // the change is stored and visible; a step after it failed
};

struct [[nodiscard]] Status {
  StatusCode code = StatusCode::ok;
  std::string reason;  // empty when ok

  bool ok() const { return code == StatusCode::ok; }  // the one test of a status: "if (!status.ok())"
};

// A failure with the given code; reason is "what: why".
Status failure(StatusCode code, const std::string& what, const std::string& why);

// The failure the OS reported through errno for an operation on what (a path):
// the one place an errno becomes a code and a reason.
Status osFailure(const std::string& what);
Status osFailure(const std::string& what, int error);

// Numbers as reasons write them: "4096" whatever its width, "byte 4096" for
// an offset into a file, "0x0000ABCD" for a hash or a CRC.
inline std::string decimal(uint64_t v) { return std::to_string(v); }
inline std::string byteAt(uint64_t offset) { return "byte " + decimal(offset); }
std::string hexWord(uint32_t v);

// Writes "<program>: <reason>" and a line end to standard error: the one
// form in which the programs tell why.
void printReason(const char* program, const std::string& reason);
