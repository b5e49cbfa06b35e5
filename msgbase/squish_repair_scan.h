// What a Squish repair reads before it plans (squish_repair_scan.cpp): the
// frames that tile the .sqd, found by their signature and lengths, and the
// evidence that names a frame as a stored message: the message chain from
// the header's first frame, the back links from its last frame, and the
// index records. The planner (squish_repair.cpp) decides from these alone.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/squish_records.h"
#include "msgbase/squish_view.h"

// Reads of the .sqd through the view, a window of bytes at a time: the scan
// and the plan read frame headers mostly in file order, so that most reads
// are served from memory. Valid while nothing writes the files.
struct SqdWindow {
  const ViewFile* view = nullptr;
  uint64_t at = 0;
  std::vector<uint8_t> bytes;
  Status read(void* data, size_t size, uint64_t offset);
  Status frame(uint64_t offset, SquishFrame* frame);
};

struct SquishEvidence {
  SquishBase base;
  uint64_t sqdSize = 0;
  // The header's own fields (its size, the frame header size, the end of the
  // frames) are gone, as after a zeroed or torn first block: nothing it
  // counts or names can be trusted, and every frame of the file is looked at.
  bool headerLost = false;
  // A frame ending within this was committed: end_frame when it lies within
  // the file, else the file size.
  uint64_t committedEnd = 0;

  std::map<uint32_t, SquishFrame> tiles;            // frames tiling the .sqd from byte 256, as stored
  std::set<uint32_t> signatureDamaged;              // tiles read as frames though their signature is damaged
  std::map<uint32_t, uint32_t> shortened;           // tiles cut short where they ran over a named message: where
  std::vector<std::pair<uint64_t, uint64_t>> gaps;  // [from, to): bytes no frame header covers
  uint64_t tilesEnd = 0;                            // where the last tile ends

  std::map<uint32_t, SquishFrame> messages;  // every tile that holds a whole message, mended where it can be
  std::vector<std::string> mends;            // what mending a message frame takes, in plain words

  std::vector<uint32_t> forward;   // the chain from begin_frame as far as last_frame, over whole messages
  std::vector<uint32_t> backward;  // back from last_frame over whole messages, in chain order
  std::vector<uint32_t> index;     // message frames the index names, in its order, each once
  std::map<uint32_t, SquishIndexRecord> records;  // the index record of each of them
  std::vector<uint32_t> badIndexPositions;        // 1-based committed positions naming no whole message
  // Frames the index or the chain names that read as message frames but lie
  // across the frames of the file: which of the two holds the message
  // cannot be told.
  std::vector<std::string> conflicts;
};

// Reads everything the planner needs. Fails only when a read fails or the
// .sqd holds no base header.
Status scanSquishBase(const SquishView& view, bool sqiMissing, SqdWindow* sqd, SquishEvidence* ev);
