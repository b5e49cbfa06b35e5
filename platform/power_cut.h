// The power-cut crash mode of the fault plan, in the manner of LevelDB's
// fault-injection Env: while it is on, the OS layer keeps enough to take back
// every change that a sync has not made durable, and crashNow takes them back
// before the process ends:
//   - file bytes and sizes as of the file's last syncFile,
//   - directory entries (create, link, rename, unlink, mkdir) as of the
//     directory's last syncDirectory,
//   - both, for everything on a file system, as of its last syncFileSystem.
// What the process had made durable before the plan was set counts as synced.
// Internal to platform/; the hooks cost one test of a global when off.
#pragma once

#include <string>

bool powerCutTracking();  // the plan asks for a power cut, so changes are recorded

// File contents: before a write or truncate, and after a sync.
void powerCutBeforeChange(int fd);
void powerCutFileSynced(int fd);

// Directory entries, by native path: a name that came into being (created,
// linked, made as a directory), a name about to go, a rename about to happen,
// and a synced directory.
void powerCutNameAdded(const std::string& path, bool isDirectory);
void powerCutBeforeRemove(const std::string& path);
void powerCutRemoveFailed(const std::string& path);
void powerCutBeforeRename(const std::string& from, const std::string& to);
void powerCutDirectorySynced(const std::string& dir);
// syncfs through fd: every file and directory entry on its file system.
void powerCutFileSystemSynced(int fd);

// Takes back everything not yet durable; afterwards nothing is recorded.
void powerCutUndo();
