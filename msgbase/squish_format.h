// The Squish message base on disk: BASE.sqd (base header, then frames) and
// BASE.sqi (one 12-byte index record per message). All numbers are
// little-endian. Offsets are from the start of the record they belong to.
#pragma once

#include <cstdint>

// ---- files
constexpr const char* squishDataExtension = ".sqd";   // base header and frames
constexpr const char* squishIndexExtension = ".sqi";  // index records, message order

// ---- base header (offset 0 of .sqd)
constexpr uint32_t baseHeaderSize = 256;       // whole header; also the value of `len`
constexpr uint32_t baseLenOffset = 0;          // u16 len: size of this header (256)
constexpr uint32_t baseNumMsgOffset = 4;       // u32 num_msg: messages in the base
constexpr uint32_t baseHighMsgOffset = 8;      // u32 high_msg: always equal to num_msg
constexpr uint32_t baseSkipMsgOffset = 12;     // u32 skip_msg: first messages kept when trimming
constexpr uint32_t baseHighWaterOffset = 16;   // u32 high_water: highest UMSGID scanned out
constexpr uint32_t baseUidOffset = 20;         // u32 uid: UMSGID the next message gets
constexpr uint32_t baseNameOffset = 24;        // 80 bytes base: path of the base, may be zeros
constexpr uint32_t baseNameSize = 80;          // size of the base name field
constexpr uint32_t baseBeginFrameOffset = 104; // u32 begin_frame: first message frame, 0 = none
constexpr uint32_t baseLastFrameOffset = 108;  // u32 last_frame: last message frame, 0 = none
constexpr uint32_t baseFreeFrameOffset = 112;  // u32 free_frame: first free frame, 0 = none
constexpr uint32_t baseLastFreeOffset = 116;   // u32 last_free: last free frame, 0 = none
constexpr uint32_t baseEndFrameOffset = 120;   // u32 end_frame: where a new frame is appended
constexpr uint32_t baseMaxMsgOffset = 124;     // u32 max_msg: keep at most this many, 0 = no limit
constexpr uint32_t baseKeepDaysOffset = 128;   // u16 keep_days: maintenance tools only
constexpr uint32_t baseSzSqhdrOffset = 130;    // u16 sz_sqhdr: size of a frame header (28)
// bytes 132..255 are reserved and zero

constexpr uint32_t freshUid = 1;               // uid of a newly created base

// ---- frame header (28 bytes before every frame's data)
constexpr uint32_t frameHeaderSize = 28;       // also the value of sz_sqhdr
constexpr uint32_t frameIdOffset = 0;          // u32 id: frameSignature
constexpr uint32_t frameNextOffset = 4;        // u32 next_frame: next in the same chain, 0 = last
constexpr uint32_t framePrevOffset = 8;        // u32 prev_frame: previous in the chain, 0 = first
constexpr uint32_t frameLengthOffset = 12;     // u32 frame_length: data bytes after this header
constexpr uint32_t frameMsgLengthOffset = 16;  // u32 msg_length: 238 + ctrl_length + text bytes
constexpr uint32_t frameCtrlLengthOffset = 20; // u32 ctrl_length: control bytes after the header record
constexpr uint32_t frameTypeOffset = 24;       // u16 frame_type: frameTypeNormal, frameTypeFree, ...
// bytes 26..27 are reserved and zero

constexpr uint32_t frameSignature = 0xAFAE4453;  // id; on disk 53 44 AE AF
constexpr uint16_t frameTypeNormal = 0;        // holds a message
constexpr uint16_t frameTypeFree = 1;          // on the free chain
constexpr uint16_t frameTypeLzss = 2;          // reserved, never written
constexpr uint16_t frameTypeUpdate = 3;        // being changed by another program

// ---- message header record (238 bytes, first in a normal frame's data)
constexpr uint32_t msgAttrOffset = 0;          // u32 attr: attribute bits
constexpr uint32_t msgToOffset = 40;           // 36 bytes to: addressee, hashed into .sqi
constexpr uint32_t msgToSize = 36;             // size of the to field
constexpr uint32_t msgUmsgidOffset = 214;      // u32 umsgid: valid when attrUmsgid is set

constexpr uint32_t attrRead = 0x00000004;      // READ: also sets indexHashReadBit
constexpr uint32_t attrUmsgid = 0x00020000;    // UMSGID: the umsgid field is valid

// ---- index record (.sqi)
constexpr uint32_t indexRecordSize = 12;       // one record per message
constexpr uint32_t indexOffsetOffset = 0;      // u32 ofs: frame offset in .sqd, 0 = invalid
constexpr uint32_t indexUmsgidOffset = 4;      // u32 umsgid: 0xFFFFFFFF = invalid
constexpr uint32_t indexHashOffset = 8;        // u32 hash: bits 0-30 hash of to, bit 31 READ

constexpr uint32_t invalidUmsgid = 0xFFFFFFFF; // never given to a message
constexpr uint32_t indexHashMask = 0x7FFFFFFF; // hash bits of the hash field
constexpr uint32_t indexHashReadBit = 0x80000000;  // set when the message has attrRead
