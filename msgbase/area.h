// The area and message handles, and the operations each format provides.
// A format is one file (squish.cpp, msg_dir.cpp); area.cpp dispatches on
// Area::format, so a further format adds a file and a case, nothing above.
#pragma once

#include <string>
#include <vector>

#include "msgbase/msgbase.h"

enum class AreaFormat { squish, msgDir };

struct SquishArea;  // squish.cpp
struct MsgDirArea;  // msg_dir.cpp

struct Area {
  AreaFormat format;
  int typeCode;
  std::string path;  // as given; resolved by the platform layer when used
  bool locked = false;
  SquishArea* squish = nullptr;
  MsgDirArea* msgDir = nullptr;
};

// A message is collected in memory by the two writeMessage calls and stored
// in one go by closeMessage, so a half-written message never reaches disk.
struct Message {
  Area* area;
  bool haveHeader = false;
  bool failed = false;  // a writeMessage call was refused
  MessageHeader header{};
  std::string control;  // as handed over, trailing NUL removed
  uint32_t declaredTextLength = 0;
  std::string text;     // as handed over, trailing NUL removed
};

// Squish (squish.cpp)
bool squishOpen(Area* area, int mode);
AreaLock squishLock(Area* area, int waitSeconds);
bool squishAppend(Area* area, const Message& message);
bool squishClose(Area* area);
bool squishList(Area* area, std::vector<uint32_t>* numbers);
bool squishRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> squishCheck(Area* area);

// *.MSG directories (msg_dir.cpp)
bool msgDirOpen(Area* area, int mode);
AreaLock msgDirLock(Area* area, int waitSeconds);
bool msgDirAppend(Area* area, const Message& message);
bool msgDirClose(Area* area);
bool msgDirList(Area* area, std::vector<uint32_t>* numbers);
bool msgDirRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> msgDirCheck(Area* area);
