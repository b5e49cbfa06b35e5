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
  bool undoWritten = false;             // this commit wrote a trim's undo record
  bool undoPending = false;             // opened without the lock over a trim that never committed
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
// crash came between, the post leaves a link record (squish_format.h) at
// the end_frame of its header, bound to that header, and cut once the link
// is synced.
//   squishLinkRecord: the record for a link from `from` to `to`, under the
//     header `base` that commits the post.
//   squishLinkCommitted: writes the link and syncs it (nothing when `from` is 0).
//   findSquishLink: the link a record at the header's end_frame names and
//     that is still to be written: found only when the record is whole, names
//     the header on disk byte for byte, both frames lie within the frames,
//     the frame linked to names the other as its predecessor and the link
//     holds 0 or a torn prefix of it. *problem says why a record of ours is
//     left alone. Reads at most one record and two frame headers.
//   squishCompleteLinks: under the lock, writes and syncs that link.
//   squishPendingLinks: along the whole index, the links of committed posts
//     that are not stored (frame, the frame it must link to), in chain order,
//     for the check; it reads one frame header per message.
//   squishMissingLinks: check's note on them; empty when none.
struct SquishLink {
  bool found = false;  // a link is still to be written
  uint32_t from = 0, to = 0;
};
std::vector<uint8_t> squishLinkRecord(uint32_t from, uint32_t to, const SquishBase& base);
Status squishLinkCommitted(const File& sqd, uint32_t from, uint32_t to);
Status findSquishLink(const SquishArea& sq, const SquishBase& base, SquishLink* link, std::string* problem);
Status squishCompleteLinks(const SquishArea& sq, const SquishBase& base, uint32_t* fixed);
Status squishPendingLinks(const SquishArea& sq, const SquishBase& base,
                          std::vector<std::pair<uint32_t, uint32_t>>* out);
std::string squishMissingLinks(const SquishArea& sq, const SquishBase& base);

// True when the frame can hold a message as the header says.
bool frameHoldsMessage(const SquishFrame& frame);

// True when a frame header at `at` lies whole among the frames the base
// header bounds (from the end of the base header to end_frame).
bool frameWithinBase(const SquishBase& base, uint32_t at);

// Trimming to max_msg (squish_trim.cpp). squishPlanTrim works out, in the
// staged post, the deletion of the oldest messages beyond skip_msg that
// would leave more than max_msg: it reads and checks every frame it will
// change (refusing damage with code corrupt before anything is written),
// lowers the pending header, and fills the SquishTrim. It reads only the
// index records next to the ones it deletes. The commit writes the undo
// record past the staged frames and their link record (squishWriteUndo,
// which streams the old frame headers and the old index into it) and syncs
// it before squishApplyTrim writes the frame headers and moves the index
// down in blocks. The freed frames are kept as offsets only and their
// headers read again, in large reads, where they are needed, so memory
// stays small however many the trim frees. squishCheckTrim makes the same
// checks at the lock for the trim a one-part post would make, on its first
// 64 frames at most.
struct SquishFrameChange {
  uint32_t at = 0;                        // where the frame lies in the .sqd
  uint8_t was[squish::kFrameHeaderSize];  // its header as read
  SquishFrame now{};                      // its header as the trim writes it
};
struct SquishTrim {
  uint32_t count = 0;             // messages deleted; 0: no trim
  uint32_t skip = 0;              // index position of the first deleted message
  std::vector<uint32_t> deleted;  // their frames, oldest first: each becomes free, linked in this order
  uint32_t lastFree = 0;          // where the free chain ended before the trim; 0: it was empty
  // The few other frame headers the trim changes (the frames on either side
  // of the deleted run, the old end of the free chain), by rising offset.
  std::vector<SquishFrameChange> others;
  uint32_t linkFrom = 0;  // the frame to link to the first staged one after the commit
};
Status squishPlanTrim(SquishArea* sq, SquishTrim* trim);
Status squishWriteUndo(const SquishArea& sq, const SquishTrim& trim, uint64_t at);
Status squishApplyTrim(const SquishArea& sq, const SquishTrim& trim);
Status squishCheckTrim(const SquishArea& sq, const SquishBase& base);
// The undo record that ends the .sqd, when there is one in our framing.
// `problem` is empty when it may be applied: it names the header on disk
// byte for byte, the post's frames run from that header's end_frame to the
// record, every frame it saved lies among the frames and holds the bytes
// the trim had there or would write there (or a torn mix of both), and the
// index records it saved end at the header's num_msg. Else it says why the
// record is left alone, unless the record is that of a post that committed
// (its frames end at the header's end_frame): a leftover, never applied. A failed read is a failure, never "no record".
struct SquishUndo {
  bool found = false;
  uint64_t start = 0;
  std::vector<uint8_t> body;
  std::string problem;
  bool committed = false;  // the record of a post that committed: a leftover
  bool applies() const { return found && problem.empty() && !committed; }
};
Status findSquishUndo(const File& sqd, SquishUndo* undo);
// What a whole undo record saved, pointing into its body: each frame header
// with its offset, then the old index records from `indexFrom` on. Only for
// a body findSquishUndo accepted.
struct SquishUndoSaved {
  std::vector<std::pair<uint32_t, const uint8_t*>> frames;  // offset, 28-byte header as it was
  uint32_t indexFrom = 0;
  uint32_t indexCount = 0;
  const uint8_t* index = nullptr;
};
SquishUndoSaved squishUndoSaved(const std::vector<uint8_t>& body);
// True when the .sqd ends in an undo record that applies, or when that
// cannot be read (the look under the lock then reports why).
bool squishUndoPending(const File& sqd);
// Under the lock: puts back the bytes of a trim whose post never committed.
// A read that fails while looking for the record ends with that failure.
Status squishUndoTrim(const File& sqd, const File& sqi);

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
