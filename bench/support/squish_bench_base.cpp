/*
 * Builds a whole Squish base in two memory buffers, then writes each out in one go. Frame offsets
 * are first sorted into a live and a free list, and each list is linked into its own chain. Live
 * frames also get a message header and an index record, and the base header is encoded last from
 * the ends of both lists.
 */
#include "bench/support/squish_bench_base.h"

#include <cstring>
#include <vector>

#include "bench/support/bench_support.h"
#include "msgbase/squish_records.h"
#include "platform/platform.h"

using namespace squish;

std::string buildSquishBenchBase(int count, bool zeroHeader) {
  constexpr uint32_t kDataLength = kHeaderRecordSize + 200;
  constexpr uint32_t kFrameSize = kFrameHeaderSize + kDataLength;
  std::string path = benchScratch() + "/base" + std::to_string(count) + (zeroHeader ? "z" : "");
  // The extra frames are exactly the free ones, so the live list holds count entries and fills the
  // index: 250 gives 252 frames, with 100 and 201 free.
  int frames = count + count / 100;
  std::vector<uint8_t> sqd(kBaseHeaderSize + size_t(frames) * kFrameSize);
  std::vector<uint8_t> sqi(size_t(count) * kIndexRecordSize);
  std::vector<uint32_t> live, freed;
  for (int i = 0; i < frames; i++)
    (i % 101 == 100 ? freed : live).push_back(kBaseHeaderSize + uint32_t(i) * kFrameSize);
  // Links follow the list, not the file: with count 200, live frame 99 points on to 101, past free
  // frame 100. Zero ends a chain on either side.
  for (const std::vector<uint32_t>* chain : {&live, &freed}) {
    bool isFree = chain == &freed;
    for (size_t k = 0; k < chain->size(); k++) {
      uint32_t at = (*chain)[k];
      SquishFrame frame{kFrameSignature,
                        k + 1 < chain->size() ? (*chain)[k + 1] : 0,
                        k ? (*chain)[k - 1] : 0,
                        kDataLength,
                        kDataLength,
                        0,
                        isFree ? kFrameTypeFree : kFrameTypeNormal};
      encodeFrame(frame, &sqd[at]);
      if (isFree) continue;
      MessageHeader header = benchHeader("Bench");
      writeU32(header.attributes, readU32(header.attributes) | kAttrUmsgid);
      writeU32(header.umsgid, uint32_t(k + 1));
      std::memcpy(&sqd[at + kFrameHeaderSize], &header, sizeof header);
      encodeIndex({at, uint32_t(k + 1), squishIndexHash(header)}, &sqi[k * kIndexRecordSize]);
    }
  }
  SquishBase base;
  freshBase(&base);
  base.numMsg = base.highMsg = uint32_t(live.size());
  base.uid = uint32_t(live.size() + 1);
  base.beginFrame = live.front();
  base.lastFrame = live.back();
  base.freeFrame = freed.empty() ? 0 : freed.front();
  base.lastFree = freed.empty() ? 0 : freed.back();
  base.endFrame = uint32_t(sqd.size());
  // The frames, the index, uid and the free chain's ends stay as built.
  if (zeroHeader) base.numMsg = base.highMsg = base.beginFrame = base.lastFrame = base.endFrame = 0;
  encodeBase(base, sqd.data());
  writeBenchFile(path + ".sqd", sqd.data(), sqd.size());
  writeBenchFile(path + ".sqi", sqi.data(), sqi.size());
  return path;
}
