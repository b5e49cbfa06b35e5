// The Squish message base on disk: BASE.sqd (base header, then frames) and
// BASE.sqi (one 12-byte index record per message). All numbers are
// little-endian. Offsets are from the start of the record they belong to.
#pragma once

#include <cstdint>

namespace squish {

// ---- files
constexpr const char* kDataExtension = ".sqd";   // base header and frames
constexpr const char* kIndexExtension = ".sqi";  // index records, message order

// ---- base header (offset 0 of .sqd)
constexpr uint32_t kBaseHeaderSize = 256;        // whole header; also the value of `len`
constexpr uint32_t kBaseLenOffset = 0;           // u16 len: size of this header (256)
constexpr uint32_t kBaseNumMsgOffset = 4;        // u32 num_msg: messages in the base
constexpr uint32_t kBaseHighMsgOffset = 8;       // u32 high_msg: always equal to num_msg
constexpr uint32_t kBaseSkipMsgOffset = 12;      // u32 skip_msg: first messages kept when trimming
constexpr uint32_t kBaseHighWaterOffset = 16;    // u32 high_water: highest UMSGID scanned out
constexpr uint32_t kBaseUidOffset = 20;          // u32 uid: UMSGID the next message gets
constexpr uint32_t kBaseNameOffset = 24;         // 80 bytes base: path of the base, may be zeros
constexpr uint32_t kBaseNameSize = 80;           // size of the base name field
constexpr uint32_t kBaseBeginFrameOffset = 104;  // u32 begin_frame: first message frame, 0 = none
constexpr uint32_t kBaseLastFrameOffset = 108;   // u32 last_frame: last message frame, 0 = none
constexpr uint32_t kBaseFreeFrameOffset = 112;   // u32 free_frame: first free frame, 0 = none
constexpr uint32_t kBaseLastFreeOffset = 116;    // u32 last_free: last free frame, 0 = none
constexpr uint32_t kBaseEndFrameOffset = 120;    // u32 end_frame: where a new frame is appended
constexpr uint32_t kBaseMaxMsgOffset = 124;      // u32 max_msg: keep at most this many, 0 = no limit
constexpr uint32_t kBaseKeepDaysOffset = 128;    // u16 keep_days: maintenance tools only
constexpr uint32_t kBaseSzSqhdrOffset = 130;     // u16 sz_sqhdr: size of a frame header (28)
// bytes 132..255 are reserved and zero

constexpr uint32_t kFreshUid = 1;  // uid of a newly created base

// ---- frame header (28 bytes before every frame's data)
constexpr uint32_t kFrameHeaderSize = 28;        // also the value of sz_sqhdr
constexpr uint32_t kFrameIdOffset = 0;           // u32 id: kFrameSignature
constexpr uint32_t kFrameNextOffset = 4;         // u32 next_frame: next in the same chain, 0 = last
constexpr uint32_t kFramePrevOffset = 8;         // u32 prev_frame: previous in the chain, 0 = first
constexpr uint32_t kFrameLengthOffset = 12;      // u32 frame_length: data bytes after this header
constexpr uint32_t kFrameMsgLengthOffset = 16;   // u32 msg_length: 238 + ctrl_length + text bytes
constexpr uint32_t kFrameCtrlLengthOffset = 20;  // u32 ctrl_length: control bytes after the header record
constexpr uint32_t kFrameTypeOffset = 24;        // u16 frame_type: kFrameTypeNormal, kFrameTypeFree, ...
// bytes 26..27 are reserved and zero

constexpr uint32_t kFrameSignature = 0xAFAE4453;  // id; on disk 53 44 AE AF
constexpr uint16_t kFrameTypeNormal = 0;          // holds a message
constexpr uint16_t kFrameTypeFree = 1;            // on the free chain
constexpr uint16_t kFrameTypeLzss = 2;            // reserved, never written
constexpr uint16_t kFrameTypeUpdate = 3;          // being changed by another program

// ---- index record (.sqi)
constexpr uint32_t kIndexRecordSize = 12;   // one record per message
constexpr uint32_t kIndexOffsetOffset = 0;  // u32 ofs: frame offset in .sqd, 0 = invalid
constexpr uint32_t kIndexUmsgidOffset = 4;  // u32 umsgid: 0xFFFFFFFF = invalid
constexpr uint32_t kIndexHashOffset = 8;    // u32 hash: bits 0-30 hash of to, bit 31 READ

constexpr uint32_t kInvalidUmsgid = 0xFFFFFFFF;     // never given to a message
constexpr uint32_t kIndexHashMask = 0x7FFFFFFF;     // hash bits of the hash field
constexpr uint32_t kIndexHashReadBit = 0x80000000;  // set when the message has kAttrRead

// ---- recovery records: not Squish, this program's own, each in the framing
// of recovery_record.h. Both lie in the .sqd past the end_frame of the header
// that reaches them, where no reader looks and every writer appends, and
// each names the base header it belongs to, byte for byte: a record that
// does not match the header on disk, or whose offsets do not match the
// files, is never applied.
//
// Link record (squishLink), at the end_frame of the header that commits a
// post: the one chain link into the post, from the old last frame to its
// first frame, which is written only after the commit (squish_link.cpp).
constexpr uint32_t kLinkHeaderOffset = 0;                // the committing base header
constexpr uint32_t kLinkFromOffset = kBaseHeaderSize;    // u32 the frame that links on
constexpr uint32_t kLinkToOffset = kLinkFromOffset + 4;  // u32 the post's first frame
constexpr uint32_t kLinkBodySize = kLinkToOffset + 4;    // 264
//
// Undo record (squishUndo), ending the .sqd of a post that trims to max_msg:
// after the post's frames and its link record. Written and synced before the
// trim changes a committed byte; it holds every byte the trim overwrites
// (squish_trim.cpp).
constexpr uint32_t kUndoHeaderOffset = 0;                           // the base header before the post
constexpr uint32_t kUndoPostEndOffset = kBaseHeaderSize;            // u32 where the post's frames end
constexpr uint32_t kUndoFrameCountOffset = kUndoPostEndOffset + 4;  // u32 frame headers the trim changes
constexpr uint32_t kUndoFramesOffset = kUndoFrameCountOffset + 4;   // then, for each, by rising offset:
constexpr uint32_t kUndoFrameAtOffset = 0;                          //   u32 where the frame lies in the .sqd
constexpr uint32_t kUndoFrameOldOffset = 4;                         //   its header before the trim
constexpr uint32_t kUndoFrameNewOffset = 4 + kFrameHeaderSize;      //   its header after the trim
constexpr uint32_t kUndoFrameEntrySize = 4 + 2 * kFrameHeaderSize;
// after them: u32 the first index record the trim rewrites (skip_msg), u32
// how many follow up to num_msg, and those index records as they were.
constexpr uint32_t kUndoIndexHeadSize = 8;

}  // namespace squish
