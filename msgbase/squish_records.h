// Squish records decoded into plain structs, the index hash, and the quick
// checks every open, lock and append makes before trusting a base.
#pragma once

#include <cstdint>
#include <string>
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
// `committed` names, and `pending` is the header that commits them.
struct SquishArea {
  File sqd;
  File sqi;
  bool locked = false;   // we hold the lock on byte 0 of the .sqd
  int stagedCount = 0;   // messages staged since the last commit
  SquishBase committed;  // valid while stagedCount > 0
  SquishBase pending;
  uint8_t committedLastFrame[squish::kFrameHeaderSize];  // the old last frame header, for an abort
  std::vector<uint8_t> undo;  // the undo record of a trim staged for this commit
};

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
void freshBase(SquishBase* base);                          // an empty base, uid 1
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
// (so the writer reads its own messages), else the one on disk.
Status currentBase(const SquishArea& sq, SquishBase* base);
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
// (squish_verify.cpp): both files writable, the message chain from
// begin_frame reaching last_frame in num_msg steps, each step at its index
// record, and the free chain holding free frames only. Fails with code
// corrupt for damage, invalid for a file that cannot be written.
Status verifySquishBase(const SquishArea& sq, const SquishBase& base);

// True when the frame can hold a message as the header says.
bool frameHoldsMessage(const SquishFrame& frame);

// Trimming to max_msg (squish_trim.cpp). squishTrim deletes, in the staged
// post, the oldest messages beyond skip_msg that would leave more than
// max_msg; it writes and syncs an undo record past the staged frames first
// and leaves it in undo (empty when nothing was deleted).
Status squishTrim(SquishArea* sq, std::vector<uint8_t>* undo);
// True when the .sqd ends in the undo record of a post that never committed,
// or when that cannot be read (the look under the lock then reports why).
bool squishUndoPending(const File& sqd);
// Under the lock: puts back the bytes of a trim whose post never committed.
// A read that fails while looking for the record ends with that failure.
Status squishUndoTrim(const File& sqd, const File& sqi);
// Best effort, for a post that failed in this process.
void squishUndoTrimInMemory(SquishArea* sq, const std::vector<uint8_t>& record);

// The reading side of kSquishFormat (squish_read.cpp).
struct Area;
Status squishList(Area* area, std::vector<uint32_t>* numbers);
Status squishRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> squishCheck(Area* area);
