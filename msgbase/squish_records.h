// Squish records decoded into plain structs, the index hash, and the quick
// checks every open, lock and append makes before trusting a base.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/message_header.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "platform/platform.h"

// The base header; raw keeps the bytes this program does not interpret so
// that they are written back unchanged.
struct SquishBase {
  uint8_t raw[squish::kBaseHeaderSize];
  uint16_t len;
  uint32_t numMsg;
  uint32_t highMsg;
  uint32_t uid;
  uint32_t beginFrame;
  uint32_t lastFrame;
  uint32_t freeFrame;
  uint32_t lastFree;
  uint32_t endFrame;
  uint16_t szSqhdr;
};

// The open files of a Squish base (Area::impl), and the post being staged
// under the lock: every staged frame and index record lies beyond what
// `committed` names, and `pending` is the header that commits them. Staged
// frames collect in `frames` (file offset `framesAt`) and go out in writes
// of about kStageChunk bytes; the index records of the post wait in `index`
// until the commit writes them at once. A read through this handle while a
// post is staged writes out what has gathered first (currentBase), so the
// writer reads its own messages.
struct SquishArea {
  File sqd;
  File sqi;
  bool locked = false;   // we hold the lock on byte 0 of the .sqd
  int stagedCount = 0;   // messages staged since the last commit
  SquishBase committed;  // valid while stagedCount > 0
  SquishBase pending;
  uint8_t committedLastFrame[squish::kFrameHeaderSize];  // the old last frame header, for an abort
  mutable std::vector<uint8_t> frames;  // staged frames not yet written; if any, the last staged is among them
  mutable uint32_t framesAt = 0;        // where frames[0] goes in the .sqd
  std::vector<uint8_t> index;           // the staged index records, in message order
  std::vector<uint8_t> undo;            // the undo record of a trim staged for this commit
};

// Staged frames are written once about this many bytes have gathered: few
// large writes, and a bounded buffer however long the post.
constexpr size_t kStageChunk = size_t(512) << 10;

struct SquishFrame {
  uint32_t id;
  uint32_t next;
  uint32_t prev;
  uint32_t frameLength;
  uint32_t msgLength;
  uint32_t ctrlLength;
  uint16_t type;
};

struct SquishIndexRecord {
  uint32_t offset;
  uint32_t umsgid;
  uint32_t hash;
};

void decodeBase(const uint8_t* bytes, SquishBase* base);
void encodeBase(const SquishBase& base, uint8_t* bytes);  // raw, then the named fields
void freshBase(SquishBase* base);                         // an empty base, uid 1
void decodeFrame(const uint8_t* bytes, SquishFrame* frame);
void encodeFrame(const SquishFrame& frame, uint8_t* bytes);
namespace squish {
void decodeIndex(const uint8_t* bytes, SquishIndexRecord* record);
void encodeIndex(const SquishIndexRecord& record, uint8_t* bytes);
}  // namespace squish

// Hash of a to-name up to its NUL or maxLength bytes, A-Z folded to a-z.
// Bytes are taken as unsigned values 0..255, so a name with bytes 0x80 and
// above hashes the same whatever the signedness of char.
uint32_t squishNameHash(const char* name, size_t maxLength);
// The index hash field for a header record: name hash, plus bit 31 for READ.
uint32_t squishIndexHash(const MessageHeader& header);

Status readBase(const File& sqd, SquishBase* base);
// The header as this handle sees it: the pending one while a post is staged
// (so the writer reads its own messages: what is staged is written out
// first, still beyond what the committed header names), else the one on disk.
Status currentBase(const SquishArea& sq, SquishBase* base);
// Writes the staged frames gathered in memory.
Status writeStagedFrames(const SquishArea& sq);
Status readFrame(const File& sqd, uint32_t offset, SquishFrame* frame);
Status readIndex(const File& sqi, uint32_t position, SquishIndexRecord* record);  // position 0-based

// Header fields against each other and the file sizes. A .sqd longer than
// end_frame and a .sqi longer than num_msg records are the leftovers of an
// append that never committed and are allowed. Empty when sound.
std::string baseProblem(const SquishBase& base, int64_t sqdSize, int64_t sqiSize);

// The frames and index records the header names first and last, read in a
// constant number of steps. Refuses a header that a torn write mixed from
// two states, or one that does not describe the files. Empty when sound.
std::string endsProblem(const File& sqd, const File& sqi, const SquishBase& base);

// The check before the first append of a run, under the lock
// (squish_verify.cpp): both files writable and, when the header sets
// max_msg, the frames the trim of a one-part post would change. What the
// append itself builds on, endsProblem has seen. Fails with code corrupt
// for damage, invalid for a file that cannot be written.
Status verifySquishBase(const SquishArea& sq, const SquishBase& base);

// The chain link of a committed post (squish_link.cpp). A post writes its
// frames already linked to each other, but the frame before them (the old
// last frame) is linked to the first only after the header that commits
// them is synced, so that no reader walking the chain meets a message that
// is not committed. So that the next lock can finish that one link when a
// crash came between, the post leaves a link intent: a 12-byte record of
// its own right after the index records the header names (where no reader
// looks), bound to that header, and cut once the link is synced.
//   squishLinkIntent: the intent for a link from `from` to `to`, under the
//     header `base` that commits the post.
//   squishLinkCommitted: writes the link and syncs it (nothing when `from` is 0).
//   squishCompleteLinks: under the lock, completes the link an intent names
//     when the frame there still holds 0 or a torn prefix of it; reads at
//     most one record and two frame headers, whatever the size of the base.
//   squishPendingLinks: along the whole index, the links of committed posts
//     that are not stored (frame, the frame it must link to), in chain order,
//     for the check; it reads one frame header per message.
//   squishMissingLinks: check's note on them; empty when none.
constexpr uint32_t kLinkIntentSize = squish::kIndexRecordSize;
void squishLinkIntent(uint32_t from, uint32_t to, const SquishBase& base, uint8_t* out);
Status squishLinkCommitted(const File& sqd, uint32_t from, uint32_t to);
Status squishCompleteLinks(const SquishArea& sq, const SquishBase& base, uint32_t* fixed);
Status squishPendingLinks(const SquishArea& sq, const SquishBase& base,
                          std::vector<std::pair<uint32_t, uint32_t>>* out);
std::string squishMissingLinks(const SquishArea& sq, const SquishBase& base);

// True when the frame can hold a message as the header says.
bool frameHoldsMessage(const SquishFrame& frame);

// Trimming to max_msg (squish_trim.cpp). squishPlanTrim works out, in the
// staged post, the deletion of the oldest messages beyond skip_msg that
// would leave more than max_msg: it reads and checks every frame it will
// change (refusing damage with code corrupt before anything is written),
// lowers the pending header, and fills the SquishTrim. The commit writes the
// undo record past the staged frames and syncs it before squishApplyTrim
// writes the frame headers and the index. squishCheckTrim makes the same
// checks at the lock for the trim a one-part post would make.
struct SquishTrim {
  uint32_t count = 0;                                    // messages deleted; 0: no trim, nothing else is set
  std::vector<std::pair<uint32_t, SquishFrame>> frames;  // frame headers to write
  uint64_t indexAt = 0;                                  // where `index` goes in the .sqi
  std::vector<uint8_t> index;                            // the index from skip_msg on, the staged records included
  uint32_t linkFrom = 0;                                 // the frame to link to the first staged one after the commit
};
Status squishPlanTrim(SquishArea* sq, SquishTrim* trim);
Status squishApplyTrim(const SquishArea& sq, const SquishTrim& trim);
Status squishCheckTrim(const SquishArea& sq, const SquishBase& base);
// The undo record at the end of the .sqd of a trimming post that never
// committed; left empty when there is none. A failed read is a failure.
Status findPendingUndo(const File& sqd, std::vector<uint8_t>* record);
// What a whole undo record saved, pointing into it: each frame header with
// its offset, then the old .sqi (when the record holds it whole). A part
// that would run past the record's body is left out.
struct SquishUndoSaved {
  std::vector<std::pair<uint32_t, const uint8_t*>> frames;  // offset, 28-byte header
  bool hasSqi = false;
  const uint8_t* sqi = nullptr;
  uint32_t sqiLength = 0;
};
SquishUndoSaved squishUndoSaved(const std::vector<uint8_t>& record);
// True when the .sqd ends in the undo record of a post that never committed,
// or when that cannot be read (the look under the lock then reports why).
bool squishUndoPending(const File& sqd);
// Under the lock: puts back the bytes of a trim whose post never committed.
// A read that fails while looking for the record ends with that failure.
Status squishUndoTrim(const File& sqd, const File& sqi);
// Best effort, for a post that failed in this process.
void squishUndoTrimInMemory(SquishArea* sq, const std::vector<uint8_t>& record);

// A post's recovery left pending by a crash (an undo record of a trim that
// never committed, the link of a post that did). squishSettleRecovery, under
// the lock the caller holds, settles it exactly as the lock does: puts back
// what the trim changed, completes the link. squishPendingRecovery says what
// is pending, for the check and a dry run, and changes nothing; empty when
// nothing is.
Status squishSettleRecovery(SquishArea* sq);
std::string squishPendingRecovery(const SquishArea& sq);

// The reading side of kSquishFormat (squish_read.cpp).
struct Area;
Status squishList(Area* area, std::vector<uint32_t>* numbers);
Status squishRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> squishCheck(Area* area);
std::vector<std::string> squishNotes(Area* area);
