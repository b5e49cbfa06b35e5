// A Squish base as a repair plans against it: its two files, with byte
// ranges laid over them in memory. A dry run over a trim that never
// committed lays over them the bytes the trim's undo record would put back,
// so that it plans against the base the real run finds once it has put them
// back on disk, and writes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "msgbase/squish_records.h"
#include "platform/platform.h"

struct ViewFile {
  const File* file = nullptr;
  std::map<uint64_t, std::vector<uint8_t>> over;  // by offset; the ranges do not overlap
};

struct SquishView {
  ViewFile sqd, sqi;
};

// The file's size, or the end of the furthest range laid over it when that
// lies further; fallback when the size cannot be read.
int64_t viewSizeOr(const ViewFile& view, int64_t fallback);
// Whole, or a failure, as readAt.
Status viewRead(const ViewFile& view, void* data, size_t size, uint64_t offset);

// Lays the frame headers and index bytes that a pending trim's undo record
// holds over the view; nothing when no trim is pending.
Status layPendingTrimOver(SquishView* view);
