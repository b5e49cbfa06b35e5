// The area and message handles inside the library, and the operations each
// format provides. A format is one file (squish.cpp, msg_dir.cpp, jam.cpp); area.cpp
// dispatches on Area::format, so a further format adds a file and a case,
// nothing above.
#pragma once

#include <string>
#include <vector>

#include "msgbase/msgbase.h"

struct SquishArea;  // squish_records.h
struct MsgDirArea;  // msg_dir.cpp
struct PacketArea;  // packet.cpp
struct JamArea;     // jam_records.h

struct Area {
  AreaFormat format;
  int typeCode;
  std::string path;  // as given; resolved by the platform layer when used
  bool locked = false;
  Status failed;     // the first refused message: nothing more is staged or committed
  SquishArea* squish = nullptr;
  MsgDirArea* msgDir = nullptr;
  PacketArea* packet = nullptr;
  JamArea* jam = nullptr;
};

// A message is collected in memory by the two writeMessage calls and stored
// in one go by closeMessage, so a half-written message never reaches disk.
struct Message {
  Area* area;
  bool haveHeader = false;
  Status failed;        // a writeMessage call was refused
  MessageHeader header{};
  std::string control;  // as handed over, trailing NUL removed
  uint32_t declaredTextLength = 0;
  std::string text;     // as handed over, trailing NUL removed
};

// Each format: xxxAppend stages a message, xxxCommit makes every staged
// message part of the area and durable, xxxClose releases the area (a
// Squish post that was not committed is rolled back).

// Squish (squish.cpp, squish_read.cpp)
Status squishOpen(Area* area, int mode);
Status squishLock(Area* area, int waitSeconds);
Status squishAppend(Area* area, const Message& message);
Status squishCommit(Area* area);
Status squishClose(Area* area);
Status squishList(Area* area, std::vector<uint32_t>* numbers);
Status squishRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> squishCheck(Area* area);
std::vector<std::string> squishNotes(Area* area);

// *.MSG directories (msg_dir.cpp)
Status msgDirOpen(Area* area, int mode);
Status msgDirLock(Area* area, int waitSeconds);
Status msgDirAppend(Area* area, const Message& message);
Status msgDirCommit(Area* area);
Status msgDirClose(Area* area);
Status msgDirList(Area* area, std::vector<uint32_t>* numbers);
Status msgDirRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> msgDirCheck(Area* area);
std::vector<std::string> msgDirNotes(Area* area);

// Packets (packet.cpp, packet_read.cpp): the messages are staged in memory;
// packetCommit writes them as one packet. packetAbandon marks the packet as
// not to be written (a message was refused).
Status packetOpen(Area* area, int mode, const PacketSetup* setup);
Status packetLock(Area* area, int waitSeconds);
Status packetAppend(Area* area, const Message& message);
void packetAbandon(Area* area, const Status& why);
Status packetCommit(Area* area);
Status packetClose(Area* area);
Status packetList(Area* area, std::vector<uint32_t>* numbers);
Status packetRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> packetCheck(Area* area);

// JAM bases (jam.cpp, jam_read.cpp). jamAppend stages a message; jamCommit
// makes everything staged part of the base, jamDiscard drops it.
Status jamOpen(Area* area, int mode);
Status jamLock(Area* area, int waitSeconds);
Status jamAppend(Area* area, const Message& message);
Status jamCommit(Area* area);
void jamDiscard(Area* area);
Status jamClose(Area* area);
Status jamList(Area* area, std::vector<uint32_t>* numbers);
Status jamRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> jamCheck(Area* area);
std::vector<std::string> jamNotes(Area* area);
