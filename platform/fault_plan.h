// Fault injection for tests, in the manner of SQLite's test_syscall.c: any
// call of the OS layer can be made to fail, once or from then on, with a
// chosen errno, or the process can be ended there as if killed or as if the
// power failed (power_cut.h).
//
// The hooks stay in the installed binary: they cost one test of a global per
// call, and nothing but code (the tests) can set the plan.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The kinds of call that can fail; a plan counts the kinds in its mask.
enum FaultCall : uint32_t {
  kFaultOpen = 1u << 0,      // openFile, openTextFile, openDirectoryHandle, createNewTempFileIn
  kFaultRead = 1u << 1,      // readAt, readTextLine
  kFaultWrite = 1u << 2,     // writeAt
  kFaultTruncate = 1u << 3,  // truncateFile
  kFaultSync = 1u << 4,      // syncFile, syncDirectory, syncOpenDirectory, syncFileSystem
  kFaultName = 1u << 5,      // linkNoReplace, renameNoReplace(In), removeFile(In), makeDirectory
  kFaultLock = 1u << 6,      // lockFirstByte
  kFaultList = 1u << 7,      // listDirectory, openListing
  kFaultConvert = 1u << 8,   // openConverter, convertText
};

// Every call that changes the file system.
constexpr uint32_t kFaultChanges = kFaultWrite | kFaultTruncate | kFaultSync | kFaultName;
constexpr uint32_t kFaultAll = 0x1FFu;

// When failAt is N > 0, the N-th counted call fails: it changes nothing and
// reports errno `error`. With persist, every counted call after it fails too.
// With crash, the process ends at that call with crashExitCode instead, after
// a write has stored its first half. With crash and powerCut, everything not
// yet made durable by a sync is taken back first, as a power cut would lose
// it, and the write in flight stores nothing, or its first half when
// tornWrite is set. failAt 0 injects nothing.
struct FaultPlan {
  long failAt = 0;
  long counted = 0;  // counted calls so far
  uint32_t calls = kFaultChanges;
  int error = EIO;
  bool persist = false;
  bool crash = false;
  int crashExitCode = 86;
  bool powerCut = false;
  bool tornWrite = false;
};
extern FaultPlan faultPlan;

// Counts a call of this kind. True when it must fail; errno is then set.
// In crash mode it does not return for the failing call unless partWrite is
// set, in which case the caller calls crashInWrite().
bool injectFault(FaultCall call, bool partWrite = false);
[[noreturn]] void crashNow();
// The crash at a write of size bytes at offset: stores what the plan says of
// it, then crashNow().
[[noreturn]] void crashInWrite(int fd, const void* data, size_t size, uint64_t offset);
