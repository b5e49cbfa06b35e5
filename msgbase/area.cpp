// Area and message handles: checks the calling protocol and hands each
// operation to the area's format table.
#include "msgbase/area.h"

#include <cstring>

namespace {

// formatOf and formatOps search in this order and areaFormats reports it, so checkAreaLook names
// the first foreign format in it when a directory holds several.
const AreaFormatOps* const kFormats[] = {&kSquishFormat, &kMsgFormat, &kJamFormat, &kPacketFormat};

const AreaFormatOps* formatOf(int typeCode) {
  for (const AreaFormatOps* ops : kFormats) {
    // The echomail bit is masked only for a format that takes it; for the others a code carrying
    // an extra bit matches nothing, and openArea refuses it.
    int plain = ops->info.takesEchomailFlag ? typeCode & ~kAreaTypeEchomail : typeCode;
    if (plain == ops->info.typeCode) return ops;
  }
  return nullptr;
}

// Lengths count a terminating NUL; the stored block keeps the bytes before it.
std::string blockWithoutNul(const char* data, uint32_t length) {
  if (!data || length == 0) return std::string();
  // Stops at the first NUL or at length, so an unterminated block is not read past its end: "abc"
  // with its NUL and length 4 gives 3 bytes, "ab", NUL, "cd" with length 5 gives "ab".
  size_t n = strnlen(data, length);
  return std::string(data, n);
}

}  // namespace

std::vector<const AreaFormatInfo*> areaFormats() {
  std::vector<const AreaFormatInfo*> infos;
  for (const AreaFormatOps* ops : kFormats) infos.push_back(&ops->info);
  return infos;
}

const AreaFormatOps* formatOps(const AreaFormatInfo* info) {
  // Compares addresses, not contents: a copy of an AreaFormatInfo finds no table, only a pointer
  // such as areaFormats returns.
  for (const AreaFormatOps* ops : kFormats)
    if (&ops->info == info) return ops;
  return nullptr;
}

int openApi(const ApiStartup* startup) { return startup ? 0 : -1; }

int closeApi() { return 0; }

Status openArea(const char* path, int mode, int typeCode, Area** area, const PacketSetup* packet, int lockWaitSeconds) {
  *area = nullptr;
  if (!path || (mode != kAreaOpenExisting && mode != kAreaCreate))
    return failure(StatusCode::invalid, path ? path : "", "unknown open mode");
  const AreaFormatOps* ops = formatOf(typeCode);
  if (!ops) return failure(StatusCode::invalid, path, "unknown area type code " + std::to_string(typeCode));
  Area* opened = new Area;
  opened->ops = ops;
  opened->path = path;
  opened->typeCode = typeCode;
  opened->openWaitSeconds = lockWaitSeconds;
  Status status = ops->open(opened, mode, packet);
  if (!status.ok()) {
    // Deleted without ops->close, because a failed open leaves impl unset; the caller's *area
    // stays null.
    delete opened;
    return status;
  }
  *area = opened;
  return {};
}

Status lockArea(Area* area, int waitSeconds, int waitedSeconds) {
  Status status = area->ops->lock(area, waitSeconds, waitedSeconds);
  area->locked = status.ok();
  return status;
}

Message* createMessage(Area* area, int mode, uint32_t number) {
  // Only new messages are made here. The message keeps a plain pointer to its area, so it must be
  // closed before closeArea deletes that area.
  if (!area || mode != 0 || number != 0) return nullptr;
  Message* message = new Message;
  message->area = area;
  return message;
}

Status writeMessage(Message* message, int append, const MessageHeader* header, const char* text, uint32_t textLength,
                    uint32_t totalTextLength, uint32_t controlLength, const char* control) {
  // A refusal sticks: every later call returns it, and closeMessage carries it to the area.
  if (!message->failed.ok()) return message->failed;
  const std::string& where = message->area->path;
  // The call with append 0 takes header, control and declared length and ignores text; the others
  // only add text.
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
  // With 10 bytes declared, pieces of 6 and 5 make 11 and are refused; less than declared passes.
  // Before the header call the declared length is 0, so text sent first fails here too.
  if (message->text.size() > message->declaredTextLength) {
    message->failed = failure(StatusCode::invalid, where,
                              "more text than the " + std::to_string(message->declaredTextLength) + " bytes declared");
    return message->failed;
  }
  return {};
}

Status closeMessage(Message* message) {
  Area* area = message->area;
  // After a refused message the post stops: a later part on its own would
  // be a post with a hole in it.
  Status status = area->failed.ok() ? message->failed : area->failed;
  if (status.ok() && !message->haveHeader) status = failure(StatusCode::invalid, area->path, "message without header");
  if (status.ok()) status = area->ops->stage(area, *message);
  // Keeps the first failure, which every later closeMessage and closeArea then returns.
  if (!status.ok() && area->failed.ok()) area->failed = status;
  // The message is freed on success and failure alike, so the caller's pointer is dead after this
  // call.
  delete message;
  return status;
}

Status closeArea(Area* area) {
  Status status = area->failed;
  if (status.ok()) status = area->ops->commit(area);
  // A refused part, or a commit that did not go through: what is staged goes.
  if (!status.ok()) area->ops->abort(area);
  // Comes after commit or abort because it ends the lock they work under.
  area->ops->close(area);
  delete area;
  return status;
}

Status listMessages(Area* area, std::vector<uint32_t>* numbers) { return area->ops->list(area, numbers); }

Status readMessage(Area* area, uint32_t number, StoredMessage* out) { return area->ops->read(area, number, out); }

std::vector<std::string> checkArea(Area* area) { return area->ops->check(area); }

std::vector<std::string> areaNotes(Area* area) { return area->ops->notes(area); }

// The one operation a table may leave null, hence the test before the call.
std::string pendingPost(Area* area) { return area->ops->pending ? area->ops->pending(area) : ""; }
