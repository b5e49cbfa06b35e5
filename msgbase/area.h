// The area and message handles inside the library, and the operations each
// format provides. A format is one file (squish.cpp, msg_dir.cpp); area.cpp
// dispatches on Area::format, so a further format adds a file and a case,
// nothing above.
#pragma once

#include <string>
#include <vector>

#include "msgbase/msgbase.h"

struct SquishArea;  // squish_records.h
struct MsgDirArea;  // msg_dir.cpp

struct Area {
  AreaFormat format;
  int typeCode;
  std::string path;  // as given; resolved by the platform layer when used
  bool locked = false;
  Status failed;     // the first refused message: nothing more is staged or committed
  SquishArea* squish = nullptr;
  MsgDirArea* msgDir = nullptr;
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
