// File and directory steps several formats share: opening a base file,
// initialising an empty base, the directory of a directory area, a name
// inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// Opens read-write, or read-only when the file may not be written (reading
// still works; locking and staging then fail).
Status openBaseFile(const std::string& path, File* file);

// A base file set that a create has just opened, some files possibly new.
struct NewBaseFiles {
  const File* header;            // the base header goes at its start; holds the lock
  const File* index;             // empty in a base that holds no message
  std::vector<const File*> all;  // every file of the base
};

// Writes header into a base that holds none yet (new, or its creation was cut
// short: the header file shorter than the header, the index empty) and makes
// it durable: every file, then the directory with their new names. Under the
// lock on the header file, waiting up to waitSeconds, so that two creators
// do not interleave; a base that holds its header is left as it is.
Status initialiseEmptyBase(const std::string& basePath, const NewBaseFiles& files, const uint8_t* header,
                           size_t headerSize, int waitSeconds);

// The path of a directory area as the OS sees it, without trailing slashes.
std::string areaDirectoryPath(const std::string& given);

// The resolved directory of a directory area (*.MSG, packets). With create,
// a missing directory is made and its parent synced.
Status openAreaDirectory(const std::string& path, bool create, std::string* dir);

// "dir/name".
std::string inDir(const std::string& dir, const std::string& name);
