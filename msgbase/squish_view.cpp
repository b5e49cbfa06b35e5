// Reading a Squish base through the ranges laid over it, and the ranges a
// pending trim's undo record puts back.
#include "msgbase/squish_view.h"

#include <algorithm>
#include <cstring>

using namespace squish;

namespace {

// The map is ordered by start offset and its ranges do not overlap, so the last one also ends
// furthest.
uint64_t furthestEnd(const ViewFile& view) {
  if (view.over.empty()) return 0;
  const auto& last = *view.over.rbegin();
  return last.first + last.second.size();
}

}  // namespace

int64_t viewSizeOr(const ViewFile& view, int64_t fallback) {
  int64_t size = view.file->isOpen() ? fileSizeOr(*view.file, -1) : -1;
  // A closed or unreadable file still has a size here once a range is laid over it, since -1 loses
  // to the range's end below.
  if (size < 0 && view.over.empty()) return fallback;
  return std::max<int64_t>(size, int64_t(furthestEnd(view)));
}

Status viewRead(const ViewFile& view, void* data, size_t size, uint64_t offset) {
  uint8_t* out = static_cast<uint8_t*>(data);
  uint64_t end = offset + size;
  if (view.over.empty()) return readAt(*view.file, data, size, offset);
  int64_t fileBytes = view.file->isOpen() ? fileSizeOr(*view.file, 0) : 0;
  if (end > uint64_t(viewSizeOr(view, 0)))
    return failure(StatusCode::corrupt, view.file->path,
                   "ends before byte " + std::to_string(end) + " that was to be read");
  // From the file what it holds, zeros past its end; then the ranges on top.
  std::memset(out, 0, size);
  // With a 100-byte file and a 28-byte range at 120, reading 50 bytes at 90 takes 10 from the
  // file, leaves 20 zeros and copies 20 from the range to out + 30.
  uint64_t fromFile = std::min<uint64_t>(end, uint64_t(fileBytes));
  if (fromFile > offset) {
    Status status = readAt(*view.file, out, size_t(fromFile - offset), offset);
    if (!status.ok()) return status;
  }
  // upper_bound skips a range that starts at or before offset but may reach past it, hence the
  // step back; if it ends sooner, from < to fails and nothing is copied.
  auto range = view.over.upper_bound(offset);
  if (range != view.over.begin()) --range;
  for (; range != view.over.end() && range->first < end; ++range) {
    uint64_t from = std::max(offset, range->first);
    uint64_t to = std::min(end, range->first + range->second.size());
    if (from < to) std::memcpy(out + (from - offset), range->second.data() + (from - range->first), size_t(to - from));
  }
  return {};
}

Status layPendingTrimOver(SquishView* view) {
  SquishUndo undo;
  Status status = findSquishUndo(*view->sqd.file, &undo);
  if (!status.ok() || !undo.applies()) return status;
  SquishUndoSaved saved = squishUndoSaved(undo.body);
  // assign copies the bytes, because saved is read out of undo.body, which is gone on return.
  for (const auto& [at, header] : saved.frames) view->sqd.over[at].assign(header, header + kFrameHeaderSize);
  // An empty entry would still count in furthestEnd and could lengthen the index.
  if (saved.indexCount > 0)
    view->sqi.over[uint64_t(saved.indexFrom) * kIndexRecordSize].assign(
        saved.index, saved.index + size_t(saved.indexCount) * kIndexRecordSize);
  return {};
}
