// The check a Squish base must pass before the first append of a run, made
// under the lock. It looks only at what the post writes to or builds on,
// so its cost does not grow with the base:
//   - the base header, against itself and the file sizes, and the ends of
//     the base: the first and last index records and frames, the last frame
//     linking nowhere, the last header record's UMSGID (endsProblem, made by
//     every open and lock). An append writes after end_frame and after
//     num_msg index records, links the last frame to its first frame and
//     raises num_msg and uid, so these are all it depends on;
//   - both files writable, so that a refusal comes before any write;
//   - when max_msg will make the post delete messages: the frames it frees
//     (the first 64 of them; the trim itself checks every one before it
//     changes a byte), their neighbours on the chain and the end of the free
//     chain (squishCheckTrim), since a trim rewrites those headers and the
//     index.
// A base damaged anywhere else (the middle of the message chain, an index
// record further back, the free chain before its end) is still posted to:
// the post rewrites none of those bytes, so the damage stays exactly as it
// was, for `quillox-area check` (which walks every frame) and `quillox-area
// repair`. Nothing the post adds depends on it: a reader that follows the
// index finds the new messages after the old records, and one that walks
// the chain reaches them from the last frame as far as the damage lets it.
//
// Cost: a few reads, whatever the base holds; see bench/squish_verify.cpp.
#include "msgbase/area.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

Status verifySquishBase(const SquishArea& sq, const SquishBase& base) {
  // Both files or neither: a read-only index would fail only after the
  // frames were written.
  for (const File* file : {&sq.sqd, &sq.sqi})
    if (!isWritable(*file))
      return failure(StatusCode::invalid, file->path, "cannot be opened for writing; nothing was written");
  return squishCheckTrim(sq, base);
}
