// Opening a file that must be a regular file, inside the OS layer.
#pragma once

#include <string>

#include "platform/status.h"

// Opens the resolved path with the given open(2) flags without blocking on a
// FIFO or device, and keeps the descriptor only when it is a regular file;
// anything else fails with code ioError and a reason that says what it is.
// The descriptor is left in blocking mode.
Status openRegularFile(const std::string& path, int osFlags, int* fd);

// The same for a small file written beside a post (log, toss log, flag): the
// native path as written, created with mode 0644 under
// O_CREAT; a FIFO, device or directory fails with code ioError, never blocks.
Status openRegularForWriting(const std::string& path, int osFlags, int* fd);
