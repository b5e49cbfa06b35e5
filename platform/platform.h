// The operating-system layer. Everything Quillox asks of the OS goes through
// these functions: paths, text-mode files, binary files with locks, directory
// listings, the clock and the program's own path. Nothing above this header
// includes a POSIX header, so tests can swap behaviour through `faultPlan`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// ---------------------------------------------------------------- paths

// The path as the OS sees it: every backslash becomes a slash.
std::string nativePath(const std::string& path);

// The native path with each leading component that exists matched to its
// directory entry without regard to case (an exact name wins; several
// case-insensitive matches and no exact one count as not found). Resolution
// stops at the first component that cannot be matched; it and the rest stay
// as written, so new files get the name as built.
std::string resolvePath(const std::string& path);

// The directory a path names its last component in ("." when none).
std::string parentDirectory(const std::string& path);

bool pathExists(const std::string& path);    // after resolvePath
bool isDirectory(const std::string& path);   // after resolvePath
bool isRegularFile(const std::string& path); // after resolvePath

// Entry names of a directory ("." and ".." left out), without stat or open.
bool listDirectory(const std::string& path, std::vector<std::string>* names);
bool makeDirectory(const std::string& path);
bool removeFile(const std::string& path);     // false when nothing was removed

// ---------------------------------------------------------------- text files

// A text file read the way the Parts expect of text mode: a CR LF pair
// arrives as LF, a lone CR is an ordinary character, and a Ctrl-Z that is the
// last byte of the file is no text.
struct TextFile;

// Opens for reading (path resolved as above); nullptr when it cannot be opened.
// bufferSize > 0 asks for full buffering with a buffer of that size.
TextFile* openTextFile(const std::string& path, size_t bufferSize = 0);

// Reads characters up to and including the next LF, at most size - 1 of them,
// into buffer and terminates it (the fgets contract). Returns the number of
// characters stored (a NUL byte read from the file counts as one); 0 at the
// end of the file or on a read error.
int readTextLine(TextFile* file, char* buffer, int size);

void closeTextFile(TextFile* file);

// ---------------------------------------------------------------- binary files

// Open flags, combined with |.
constexpr int openRead = 0x01;
constexpr int openWrite = 0x02;     // read and write
constexpr int openCreate = 0x04;    // create when missing
constexpr int openExclusive = 0x08; // with openCreate: fail when it exists
constexpr int openTruncate = 0x10;

// Returns a descriptor (>= 0) or -1. The path is resolved as above; with
// openCreate | openExclusive only its directory is, since a new file gets the
// name as built (and no directory scan is needed for a name that is new).
int openFile(const std::string& path, int flags);
bool closeFile(int fd);
bool readAt(int fd, void* data, size_t size, uint64_t offset);   // whole or false
bool writeAt(int fd, const void* data, size_t size, uint64_t offset); // whole or false
bool truncateFile(int fd, uint64_t size);
bool syncFile(int fd);                 // data and metadata to stable storage
bool syncDirectory(const std::string& path);
int64_t fileSize(int fd);              // -1 on error

// Makes `to` a new name of `from`; fails (errno EEXIST) when `to` exists, so a
// name is claimed atomically and nothing is ever overwritten.
bool linkNoReplace(const std::string& from, const std::string& to);
bool renameFile(const std::string& from, const std::string& to);

// Exclusive open-file-description record lock on the first byte of the file,
// the convention FidoNet software on Unix honours. Waits up to waitSeconds for
// a lock that another holder has. Released by unlockFirstByte or closeFile.
enum class LockResult { locked, busy, failed };
LockResult lockFirstByte(int fd, int waitSeconds);
bool unlockFirstByte(int fd);

// The last OS error as text, for messages.
std::string lastErrorText();

// ---------------------------------------------------------------- faults

// Fault injection for tests. Every call that changes a file (writeAt,
// truncateFile, syncFile, syncDirectory, linkNoReplace, renameFile, removeFile)
// counts as one change. When failAt is N > 0, the N-th change fails: with
// crash false it reports failure (errno EIO) and changes nothing; with crash
// true, a write stores its first half and then the process ends at once with
// exit code crashExitCode, as if killed. failAt 0 injects nothing.
struct FaultPlan {
  long failAt = 0;
  long changes = 0;
  bool crash = false;
  int crashExitCode = 86;
};
extern FaultPlan faultPlan;

// ---------------------------------------------------------------- clock

time_t clockNow();
bool toLocalTime(time_t t, struct tm* out);
int millisecondField();        // 0-999 within the current second
uint64_t millisecondsSinceEpoch();
void sleepMilliseconds(int milliseconds);
// strftime under the rules of the C locale.
std::string formatTime(const char* format, const struct tm& t);

// ---------------------------------------------------------------- process

// The program's own full path: /proc/self/exe, else argv0 as given.
std::string programPath(const char* argv0);
