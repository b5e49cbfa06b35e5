// The small records Quillox writes for its own recovery (the Squish undo
// record and link record, the JAM commit record). All three share one
// framing, so that one encoder writes them and one finder reads them:
//
//   magic | u32 body length | body | u32 checksum | u32 body length | magic
//
// The magic is "QXREC" and three letters naming the type; the checksum is
// FNV-1a over the head (magic and length) and the body. A record is taken
// only when both magics, both lengths and the checksum agree, so a torn
// write or bytes of another program's never pass for one. What the body
// holds, and the base state it belongs to, is each format's own
// (squish_format.h, jam_format.h): a format applies a record only after
// checking that state and every offset in it against the files.
// Fields are little-endian (bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "msgbase/bytes.h"
#include "platform/platform.h"
#include "platform/status.h"

enum class RecoveryType { squishUndo, squishLink, jamCommit };

constexpr uint32_t kRecoveryMagicSize = 8;
constexpr uint32_t kRecoveryHeadSize = kRecoveryMagicSize + 4;      // magic, body length
constexpr uint32_t kRecoveryTailSize = 4 + 4 + kRecoveryMagicSize;  // checksum, body length, magic
constexpr uint32_t kRecoveryFrameSize = kRecoveryHeadSize + kRecoveryTailSize;

// FNV-1a over the record's bytes.
inline uint32_t recordChecksum(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

// The magic of a record type: "QXRECSUN", "QXRECSLK", "QXRECJCM".
const uint8_t* recoveryMagic(RecoveryType type);

// The whole record for a body.
std::vector<uint8_t> encodeRecoveryRecord(RecoveryType type, const std::vector<uint8_t>& body);

// What the finders say: a failed read is a failure (the status), never
// "no record".
struct FoundRecord {
  bool found = false;
  uint64_t start = 0;         // where the record begins in the file
  std::vector<uint8_t> body;  // the body, when found
};

// A whole record of that type that ends exactly at byte `end` of the file
// (the file's end, or a position the format knows), with a body of at most
// maxBody bytes.
Status findRecoveryRecordEndingAt(const File& file, uint64_t end, RecoveryType type, uint32_t maxBody,
                                  FoundRecord* out);

// A whole record of that type that starts exactly at byte `start` and lies
// within the first `fileEnd` bytes of the file.
Status findRecoveryRecordAt(const File& file, uint64_t start, uint64_t fileEnd, RecoveryType type, uint32_t maxBody,
                            FoundRecord* out);
