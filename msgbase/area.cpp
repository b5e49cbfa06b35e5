// Area and message handles: checks the calling protocol and hands each
// operation to the area's format.
#include "msgbase/area.h"

#include <cstring>

int areaLockWaitSeconds = 30;

int openApi(const ApiStartup* startup) { return startup ? 0 : -1; }

int closeApi() { return 0; }

Area* openArea(const char* path, int mode, int typeCode) {
  if (!path || (mode != areaOpenExisting && mode != areaCreate)) return nullptr;
  Area* area = new Area;
  area->path = path;
  area->typeCode = typeCode;
  bool opened = false;
  if (typeCode == areaTypeSquish) {
    area->format = AreaFormat::squish;
    opened = squishOpen(area, mode);
  } else if ((typeCode & ~areaTypeEchomail) == areaTypeMsgDir) {
    area->format = AreaFormat::msgDir;
    opened = msgDirOpen(area, mode);
  }
  if (!opened) {
    delete area;
    return nullptr;
  }
  return area;
}

AreaLock lockArea(Area* area) {
  if (!area) return AreaLock::failed;
  AreaLock result = area->format == AreaFormat::squish ? squishLock(area, areaLockWaitSeconds)
                                                       : msgDirLock(area, areaLockWaitSeconds);
  area->locked = result == AreaLock::locked;
  return result;
}

Message* createMessage(Area* area, int mode, uint32_t number) {
  if (!area || mode != 0 || number != 0) return nullptr;
  Message* message = new Message;
  message->area = area;
  return message;
}

// Lengths count a terminating NUL; the stored block keeps the bytes before it.
static std::string blockWithoutNul(const char* data, uint32_t length) {
  if (!data || length == 0) return std::string();
  size_t n = strnlen(data, length);
  return std::string(data, n);
}

bool writeMessage(Message* message, int append, const MessageHeader* header, const char* text,
                  uint32_t textLength, uint32_t totalTextLength, uint32_t controlLength,
                  const char* control) {
  if (!message || message->failed) return false;
  if (append == 0) {
    if (!header || message->haveHeader) {
      message->failed = true;
      return false;
    }
    message->header = *header;
    message->haveHeader = true;
    message->control = blockWithoutNul(control, controlLength);
    message->declaredTextLength = totalTextLength;
  } else if (text && textLength > 0) {
    message->text += blockWithoutNul(text, textLength);
  }
  if (message->text.size() > message->declaredTextLength) {
    message->failed = true;  // more text than was declared
    return false;
  }
  return true;
}

bool closeMessage(Message* message) {
  if (!message) return false;
  bool ok = !message->failed && message->haveHeader;
  if (ok) {
    Area* area = message->area;
    ok = area->format == AreaFormat::squish ? squishAppend(area, *message)
                                            : msgDirAppend(area, *message);
  }
  delete message;
  return ok;
}

bool closeArea(Area* area) {
  if (!area) return false;
  bool ok = area->format == AreaFormat::squish ? squishClose(area) : msgDirClose(area);
  delete area;
  return ok;
}

bool listMessages(Area* area, std::vector<uint32_t>* numbers) {
  if (!area) return false;
  return area->format == AreaFormat::squish ? squishList(area, numbers)
                                            : msgDirList(area, numbers);
}

bool readMessage(Area* area, uint32_t number, StoredMessage* out) {
  if (!area) return false;
  return area->format == AreaFormat::squish ? squishRead(area, number, out)
                                            : msgDirRead(area, number, out);
}

std::vector<std::string> checkArea(Area* area) {
  if (!area) return {"no area"};
  return area->format == AreaFormat::squish ? squishCheck(area) : msgDirCheck(area);
}
