// The operating-system layer. Everything Quillox asks of the OS goes through
// these functions: paths, text-mode files, binary files with locks, directory
// listings, the clock and the program's own path. Nothing above this header
// includes a POSIX header, so tests can make any call fail through
// `faultPlan` (fault_plan.h).
//
// Calls that can fail return a Status whose reason names the path and the
// cause; errno is turned into it in one place (status.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/fault_plan.h"
#include "platform/status.h"

// ---------------------------------------------------------------- paths

// The path as the OS sees it: every backslash becomes a slash.
std::string nativePath(const std::string& path);

// The native path with each leading component that exists matched to its
// directory entry without regard to case (an exact name wins; several
// case-insensitive matches and no exact one count as not found). Resolution
// stops at the first component that cannot be matched; it and the rest stay
// as written, so new files get the name as built.
std::string resolvePath(const std::string& path);

// The resolved path made absolute from the working directory, with "."
// and ".." components and repeated or trailing slashes taken out (by the
// text: symbolic links stay as they are). For telling whether two names
// are one area.
std::string absolutePath(const std::string& path);
// The same from the path as written, without looking at the disk. Resolving
// changes only the case of letters, so two paths whose written forms differ
// otherwise are never one area.
std::string absolutePathAsWritten(const std::string& path);

// The directory a path names its last component in ("." when none).
std::string parentDirectory(const std::string& path);

bool pathExists(const std::string& path);      // after resolvePath
bool isDirectory(const std::string& path);     // after resolvePath
bool isRegularFile(const std::string& path);   // after resolvePath
bool isSymbolicLink(const std::string& path);  // after resolvePath; the link itself, not followed

// Entry names of a directory ("." and ".." left out), without stat or open.
Status listDirectory(const std::string& path, std::vector<std::string>* names);
Status makeDirectory(const std::string& path);
Status removeFile(const std::string& path);
// The last modification of a regular file (not followed through a symbolic
// link); code invalid for anything else.
Status regularFileModified(const std::string& path, time_t* when);

// ---------------------------------------------------------------- text files

// A text file read as C text mode reads one on DOS and OS/2: a CR LF pair
// arrives as LF, a lone CR is an ordinary character, and a Ctrl-Z that is the
// last byte of the file is no text.
struct TextFile;

// Opens for reading (path resolved as above). Only a regular file is opened:
// a FIFO, a device or a directory fails with code ioError, without blocking.
// A UTF-8 byte-order mark at the start is skipped; reading stops with a
// failure after 64 MiB. The file is read in blocks of bufferSize bytes (64 KiB
// when 0).
Status openTextFile(const std::string& path, TextFile** file, size_t bufferSize = 0);

// Reads characters up to and including the next LF, at most size - 1 of them,
// into buffer and terminates it (the fgets contract). Returns the number of
// characters stored (a NUL byte read from the file counts as one), 0 at the
// end of the file, -1 on a read error (textFileError then says why).
int readTextLine(TextFile* file, char* buffer, int size);

// Why the last readTextLine returned -1.
Status textFileError(const TextFile* file);

void closeTextFile(TextFile* file);

// Standard input as a text file ("-T-"); closing it leaves descriptor 0 open.
Status openStandardInput(TextFile** file);

// ---------------------------------------------------------------- binary files

// Open flags, combined with |.
constexpr int kOpenRead = 0x01;
constexpr int kOpenWrite = 0x02;      // read and write
constexpr int kOpenCreate = 0x04;     // create when missing
constexpr int kOpenExclusive = 0x08;  // with kOpenCreate: fail when it exists
constexpr int kOpenTruncate = 0x10;
constexpr int kOpenRegularOnly = 0x20;  // refuse a FIFO, device or directory without blocking

// An open binary file: its descriptor and the path it was opened under, so
// that every failure can name the file.
struct File {
  int fd = -1;
  std::string path;
  bool isOpen() const { return fd >= 0; }
};

// The path is resolved as above; with kOpenCreate | kOpenExclusive only its
// directory is, since a new file gets the name as built (and no directory
// scan is needed for a name that is new).
Status openFile(const std::string& path, int flags, File* file);
Status closeFile(File* file);                                               // no-op when not open
Status readAt(const File& file, void* data, size_t size, uint64_t offset);  // whole, or a failure
Status writeAt(const File& file, const void* data, size_t size, uint64_t offset);
Status truncateFile(const File& file, uint64_t size);
Status syncFile(const File& file);  // data and metadata to stable storage
Status syncDirectory(const std::string& path);

Status fileSize(const File& file, uint64_t* size);
int64_t fileSizeOr(const File& file, int64_t fallback);  // for checks that treat a failure as "odd size"
bool isWritable(const File& file);                       // opened for reading and writing

// The whole content of a file; extraFlags may add kOpenRegularOnly, so that
// a FIFO or device named like the file is refused instead of blocking.
Status readWholeFile(const std::string& path, std::string* bytes, int extraFlags = 0);

// A new, empty file "<dir>/<prefix><number><suffix>" that did not exist
// before (the number starts from the clock so concurrent writers rarely
// meet), left open for writing in pieces; *path is set.
Status createNewTempFile(const std::string& dir, const std::string& prefix, const std::string& suffix, File* file,
                         std::string* path);

// Makes `to` a new name of `from`; fails with code exists when `to` exists, so a name is claimed atomically and nothing
// is ever overwritten. As for an exclusive create, only the directory of `to`
// is resolved: the new name is made as built, with no directory scan.
Status linkNoReplace(const std::string& from, const std::string& to);
// Moves `from` to the new name `to` in one step; fails with code exists when
// `to` exists, which is left untouched (where the file system cannot rename
// so, a link and an unlink do the same).
Status renameNoReplace(const std::string& from, const std::string& to);

// ---------------------------------------------------------------- a directory held open

// A directory opened once, in which many files are then created, renamed,
// removed and synced by their names in it: no call looks its path up again,
// which for a post of thousands of files would cost more than the writes.
// handle->path is the directory's resolved path; every name below is a plain
// name in it, and every failure names "<dir>/<name>".
Status openDirectoryHandle(const std::string& dir, File* handle);

// As createNewTempFile, in the directory held open; *name is the file's name
// in it and file->path its full path.
Status createNewTempFileIn(const File& dir, const std::string& prefix, const std::string& suffix, File* file,
                           std::string* name);
// As renameNoReplace and removeFile, for names in the directory held open.
Status renameNoReplaceIn(const File& dir, const std::string& from, const std::string& to);
Status removeFileIn(const File& dir, const std::string& name);
// The directory's entries to stable storage (as syncDirectory).
Status syncOpenDirectory(const File& dir);

// The directory's entries one at a time ("." and ".." left out), none of them
// kept: for a directory of many thousands of files whose names are looked at
// once. nextListedName sets *name and returns true, or false at the end or
// on a failure, which closeListing then reports.
struct DirectoryListing;
Status openListing(const File& dir, DirectoryListing** listing);
bool nextListedName(DirectoryListing* listing, std::string* name);
Status closeListing(DirectoryListing* listing);

// Many new files made durable with one call: syncfs on the file system that
// holds the directory. Open the handle before writing the files and keep it
// until syncFileSystem: the call then reports every write-back error the file
// system had since the handle was opened, ours or another program's (so a
// failure means "not known to be durable", never which file). It also writes
// back whatever other programs left unwritten on that file system, which its
// time depends on. Counts as a sync for fault plans and the power-cut model.
Status syncFileSystem(const File& dir);

// Claiming a new name that another program may take first (a temporary
// file, a packet, a message number, a backup copy): each try makes the name
// with an exclusive create, linkNoReplace or renameNoReplace, and a try that
// meets a taken name moves on to the next name, up to kNameClaimTries.
//   NameClaim claim;
//   do name = <next name>; while (tryNextName(&claim, <claim name>));
//   return claimResult(claim, dir, "packet name");
constexpr int kNameClaimTries = 1000;
struct NameClaim {
  int tries = 0;
  Status last;  // the outcome of the latest try
};
// Keeps the try's outcome; true when it met a taken name and tries are left.
bool tryNextName(NameClaim* claim, const Status& tried);
// The claim's outcome once tryNextName said no: the last try's, or code busy
// "<where>: no free <what> after 1000 tries" when every try met a taken name.
Status claimResult(const NameClaim& claim, const std::string& where, const std::string& what);

// Exclusive open-file-description record lock on the first byte of the file,
// the convention FidoNet software on Unix honours. Waits up to waitSeconds for
// a lock that another holder has; then code busy, the reason counting
// waitedBefore (what a caller waiting in steps already waited) in the wait.
// Released by unlockFirstByte or closeFile.
Status lockFirstByte(const File& file, int waitSeconds, int waitedBefore = 0);
void unlockFirstByte(const File& file);

// Exclusive flock on the whole file, which a file opened for reading can
// take. Waits up to waitSeconds, then code busy. Ends when the file is closed.
Status lockWholeFile(const File& file, int waitSeconds);

// True when path (resolved as above) still names the open file: not
// deleted, not replaced by another file since it was opened.
bool pathNamesFile(const std::string& path, const File& file);

// ---------------------------------------------------------------- small files beside the post

// Appends bytes to the file (created with mode 0644 when missing) under an
// exclusive fcntl lock on the whole file, waiting for other writers: the
// convention tossers use for echotoss.log and their logs.
Status appendLocked(const std::string& path, const std::string& bytes);

// Creates the file when missing, else sets its times to now (a semaphore).
Status touchFile(const std::string& path);

// Lets every user read and write the file (mode 0666, whatever the umask):
// for state the users of a node share.
Status shareWithAllUsers(const File& file);

// Makes the directory and every missing parent (mkdir -p).
Status makeDirectories(const std::string& path);

// ---------------------------------------------------------------- charset conversion

// An open conversion between two charsets of the C library's iconv, with a
// second one from the source charset to UTF-32 that tells an invalid byte
// from a character the target cannot hold.
struct Converter;

// Opens a conversion from one iconv charset name to another. Code notFound
// when the C library knows either name not.
Status openConverter(const std::string& from, const std::string& to, Converter** converter);
void closeConverter(Converter* converter);

// Where and why a conversion stopped.
enum class ConvertStop {
  none,
  unrepresentable,  // a valid character that the target charset cannot hold
  invalid,          // bytes that are no character of the source charset
};
struct ConvertProblem {
  ConvertStop stop = ConvertStop::none;
  size_t offset = 0;       // of the character or byte in the input
  size_t length = 0;       // its bytes in the input (1 for an invalid byte)
  uint32_t codePoint = 0;  // of an unrepresentable character
};

// Converts the whole input into *output. A character that cannot be
// converted, or an invalid or incomplete byte sequence, stops it with code
// invalid and *problem telling which and where; *output then holds what was
// converted before it. Other failures (fault plan, no memory) come with
// code ioError or noMemory.
Status convertText(Converter* converter, const std::string& input, std::string* output, ConvertProblem* problem);

// ---------------------------------------------------------------- console

// Sends standard output to /dev/null until restoreStandardOutput, for a
// quiet run whose failure must still be seen. While silenced, showOnConsole
// prints nothing at all, so a quiet post makes no write to standard output.
void silenceStandardOutput();
void restoreStandardOutput();  // no-op unless silenced

// printf to standard output, skipped while silenced; flushConsole likewise.
void showOnConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void flushConsole();

// ---------------------------------------------------------------- clock

time_t clockNow();
bool toLocalTime(time_t t, struct tm* out);
// The local time's offset from UTC in minutes, east positive (+120 for CEST).
int utcOffsetMinutes(time_t t);
uint64_t millisecondsSinceEpoch();
// strftime under the rules of the C locale.
std::string formatTime(const char* format, const struct tm& t);

// ---------------------------------------------------------------- process

// The program's own full path: /proc/self/exe, else argv0 as given.
std::string programPath(const char* argv0);

// A console that is closed early (| head) must not end a post half way: a
// write to it then fails with EPIPE instead of killing the process.
void ignoreBrokenPipe();

int processId();
// The value of an environment variable; empty when unset.
std::string environmentValue(const char* name);
