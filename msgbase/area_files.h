// File and directory steps several formats share: opening a base file, the
// directory of a directory area, a name inside it.
#pragma once

#include <string>

#include "platform/platform.h"

// Opens read-write, or read-only when the file may not be written (reading
// still works; locking and staging then fail).
Status openBaseFile(const std::string& path, File* file);

// The path of a directory area as the OS sees it, without trailing slashes.
std::string areaDirectoryPath(const std::string& given);

// The resolved directory of a directory area (*.MSG, packets). With create,
// a missing directory is made and its parent synced.
Status openAreaDirectory(const std::string& path, bool create, std::string* dir);

// "dir/name".
std::string inDir(const std::string& dir, const std::string& name);
