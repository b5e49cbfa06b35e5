// The area and message handles inside the library, and the table of
// operations every format provides. area.cpp checks the calling protocol and
// hands each step to the area's table; a format is one file set (X_format.h,
// X_records.*, X.cpp, X_read.cpp) and one table, nothing above.
#pragma once

#include <string>
#include <vector>

#include "msgbase/msgbase.h"

struct Area;
struct Message;

// The operations of one format, all present for every format. A post is
// open, lock, stage (once per message), then commit, or abort when the commit
// did not happen or failed, then close.
struct AreaFormatOps {
  AreaFormatInfo info;  // what callers may ask about the format (msgbase.h)
  // Opens the area; sets Area::impl only on success. setup is for packets.
  Status (*open)(Area* area, int mode, const PacketSetup* setup);
  // Takes the area for writing (see lockArea).
  Status (*lock)(Area* area, int waitSeconds, int waitedSeconds);
  // Stages one message; a format that stores all or nothing drops what it
  // staged before when this fails.
  Status (*stage)(Area* area, const Message& message);
  // Makes every staged message part of the area and durable.
  Status (*commit)(Area* area);
  // Drops what is staged and not committed, as far as the format can; safe to
  // call any number of times, with or without anything staged.
  void (*abort)(Area* area);
  // Ends the lock and releases the format's handle.
  void (*close)(Area* area);
  Status (*list)(Area* area, std::vector<uint32_t>* numbers);
  Status (*read)(Area* area, uint32_t number, StoredMessage* out);
  std::vector<std::string> (*check)(Area* area);
  std::vector<std::string> (*notes)(Area* area);
  // Repairs the area at path under the lock a post takes (see repairArea);
  // a format that holds no area to repair refuses.
  Status (*repair)(const std::string& path, const RepairOptions& options, RepairReport* report);
  // The sentence for a crashed post the next lock or repair settles, read
  // without writing; empty when none. Null for a format that leaves none.
  std::string (*pending)(Area* area);
};

// The repairs of the tables (squish_repair.cpp, jam_repair.cpp, msg_repair.cpp, packet.cpp).
Status squishRepair(const std::string& path, const RepairOptions& options, RepairReport* report);
Status jamRepair(const std::string& path, const RepairOptions& options, RepairReport* report);
Status msgRepair(const std::string& path, const RepairOptions& options, RepairReport* report);
Status packetRepair(const std::string& path, const RepairOptions& options, RepairReport* report);

// One table per format (defined in squish.cpp, jam.cpp, msg.cpp, packet.cpp).
extern const AreaFormatOps kSquishFormat;
extern const AreaFormatOps kJamFormat;
extern const AreaFormatOps kMsgFormat;
extern const AreaFormatOps kPacketFormat;

// The table whose info this is (an AreaSpec's format); null for none.
const AreaFormatOps* formatOps(const AreaFormatInfo* info);

struct Area {
  const AreaFormatOps* ops = nullptr;
  int typeCode = 0;
  std::string path;                               // as given; resolved by the platform layer when used
  int openWaitSeconds = kDefaultLockWaitSeconds;  // for a look under the lock while opening or staging unlocked
  bool locked = false;
  Status failed;         // the first refused message: nothing more is staged or committed
  void* impl = nullptr;  // the format's handle (SquishArea, JamArea, MsgArea, PacketArea)
};

// A message is collected in memory by the two writeMessage calls and staged
// in one go by closeMessage, so a half-written message never reaches disk.
struct Message {
  Area* area;
  bool haveHeader = false;
  Status failed;  // a writeMessage call was refused
  MessageHeader header{};
  std::string control;  // as handed over, trailing NUL removed
  uint32_t declaredTextLength = 0;
  std::string text;  // as handed over, trailing NUL removed
};
