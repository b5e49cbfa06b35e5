// Area and message handles: checks the calling protocol and hands each
// operation to the area's format.
#include "msgbase/area.h"

#include <cstring>

int areaLockWaitSeconds = 30;

int openApi(const ApiStartup* startup) { return startup ? 0 : -1; }

int closeApi() { return 0; }

Status openArea(const char* path, int mode, int typeCode, Area** area, const PacketSetup* packet) {
  *area = nullptr;
  if (!path || (mode != kAreaOpenExisting && mode != kAreaCreate))
    return failure(StatusCode::invalid, path ? path : "", "unknown open mode");
  Area* opened = new Area;
  opened->path = path;
  opened->typeCode = typeCode;
  Status status;
  if (typeCode == kAreaTypeSquish) {
    opened->format = AreaFormat::squish;
    status = squishOpen(opened, mode);
  } else if ((typeCode & ~kAreaTypeEchomail) == kAreaTypeMsgDir) {
    opened->format = AreaFormat::msgDir;
    status = msgDirOpen(opened, mode);
  } else if ((typeCode & ~kAreaTypeEchomail) == kAreaTypePacket) {
    opened->format = AreaFormat::packet;
    status = packetOpen(opened, mode, packet);
  } else if ((typeCode & ~kAreaTypeEchomail) == kAreaTypeJam) {
    opened->format = AreaFormat::jam;
    status = jamOpen(opened, mode);
  } else {
    status = failure(StatusCode::invalid, path, "unknown area type code " + std::to_string(typeCode));
  }
  if (!status.ok()) {
    delete opened;
    return status;
  }
  *area = opened;
  return {};
}

Status lockArea(Area* area) {
  Status status;
  switch (area->format) {
    case AreaFormat::squish: status = squishLock(area, areaLockWaitSeconds); break;
    case AreaFormat::msgDir: status = msgDirLock(area, areaLockWaitSeconds); break;
    case AreaFormat::packet: status = packetLock(area, areaLockWaitSeconds); break;
    case AreaFormat::jam: status = jamLock(area, areaLockWaitSeconds); break;
  }
  area->locked = status.ok();
  return status;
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

Status writeMessage(Message* message, int append, const MessageHeader* header, const char* text,
                    uint32_t textLength, uint32_t totalTextLength, uint32_t controlLength,
                    const char* control) {
  if (!message->failed.ok()) return message->failed;
  const std::string& where = message->area->path;
  if (append == 0) {
    if (!header || message->haveHeader) {
      message->failed = failure(StatusCode::invalid, where, "message header missing or given twice");
      return message->failed;
    }
    message->header = *header;
    message->haveHeader = true;
    message->control = blockWithoutNul(control, controlLength);
    message->declaredTextLength = totalTextLength;
  } else if (text && textLength > 0) {
    message->text += blockWithoutNul(text, textLength);
  }
  if (message->text.size() > message->declaredTextLength) {
    message->failed = failure(StatusCode::invalid, where,
                              "more text than the " + std::to_string(message->declaredTextLength) +
                                  " bytes declared");
    return message->failed;
  }
  return {};
}

Status closeMessage(Message* message) {
  Area* area = message->area;
  // After a refused message the post stops: a later part on its own would
  // be a post with a hole in it.
  Status status = area->failed.ok() ? message->failed : area->failed;
  if (status.ok() && !message->haveHeader)
    status = failure(StatusCode::invalid, area->path, "message without header");
  if (status.ok()) {
    switch (area->format) {
      case AreaFormat::squish: status = squishAppend(area, *message); break;
      case AreaFormat::msgDir: status = msgDirAppend(area, *message); break;
      case AreaFormat::packet: status = packetAppend(area, *message); break;
      case AreaFormat::jam: status = jamAppend(area, *message); break;
    }
    // A packet holds the whole post or nothing: one refused part keeps it unwritten.
    if (!status.ok() && area->format == AreaFormat::packet) packetAbandon(area, status);
  }
  if (!status.ok() && area->failed.ok()) area->failed = status;
  delete message;
  return status;
}

Status closeArea(Area* area) {
  Status status = area->failed;
  if (status.ok()) {
    switch (area->format) {
      case AreaFormat::squish: status = squishCommit(area); break;
      case AreaFormat::msgDir: status = msgDirCommit(area); break;
      case AreaFormat::jam: status = jamCommit(area); break;
      case AreaFormat::packet: status = packetCommit(area); break;
    }
  } else if (area->format == AreaFormat::jam) {
    jamDiscard(area);  // a refused part: the post's staged messages never join the base
  }
  Status closed;
  switch (area->format) {
    case AreaFormat::squish: closed = squishClose(area); break;
    case AreaFormat::msgDir: closed = msgDirClose(area); break;
    case AreaFormat::jam: closed = jamClose(area); break;
    case AreaFormat::packet: closed = packetClose(area); break;
  }
  delete area;
  return status.ok() ? closed : status;
}

Status listMessages(Area* area, std::vector<uint32_t>* numbers) {
  switch (area->format) {
    case AreaFormat::squish: return squishList(area, numbers);
    case AreaFormat::msgDir: return msgDirList(area, numbers);
    case AreaFormat::packet: return packetList(area, numbers);
    case AreaFormat::jam: return jamList(area, numbers);
  }
  return {};
}

Status readMessage(Area* area, uint32_t number, StoredMessage* out) {
  switch (area->format) {
    case AreaFormat::squish: return squishRead(area, number, out);
    case AreaFormat::msgDir: return msgDirRead(area, number, out);
    case AreaFormat::packet: return packetRead(area, number, out);
    case AreaFormat::jam: return jamRead(area, number, out);
  }
  return {};
}

std::vector<std::string> checkArea(Area* area) {
  switch (area->format) {
    case AreaFormat::squish: return squishCheck(area);
    case AreaFormat::msgDir: return msgDirCheck(area);
    case AreaFormat::packet: return packetCheck(area);
    case AreaFormat::jam: return jamCheck(area);
  }
  return {};
}

std::vector<std::string> areaNotes(Area* area) {
  switch (area->format) {
    case AreaFormat::squish: return squishNotes(area);
    case AreaFormat::msgDir: return msgDirNotes(area);
    case AreaFormat::jam: return jamNotes(area);
    case AreaFormat::packet: return {};
  }
  return {};
}
