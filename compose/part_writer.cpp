// Writes the loaded text into the area, one message per planned part, with
// the part counter on the console.
#include "compose/part_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compose/compose.h"
#include "compose/part_plan.h"
#include "core/settings.h"
#include "input/text_loader.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

// Header, control information and text of the part in partBuffer as one
// message. Fails as soon as the library refuses any step; the message handle
// is released either way.
static Status writeOneMessage(Area* area, const MessageHeader& header, const ControlInfo& control) {
  Message* message = createMessage(area, 0, 0);
  if (!message) return failure(StatusCode::invalid, settings.areaPath, "no message handle");
  uint32_t length = uint32_t(partLength);
  Status status = writeMessage(message, 0, &header, nullptr, 0, length, control.length, control.text);
  if (status.ok()) status = writeMessage(message, 1, nullptr, partBuffer, length, length, 0, nullptr);
  Status stored = closeMessage(message);
  return status.ok() ? stored : status;
}

Status writeParts(Area* area, const PostPlan& plan, std::vector<uint32_t>* storedSerials) {
  storedSerials->clear();
  const int32_t partCount = plan.parts.partCount;
  // A serial used twice would make two messages one for every reader that dupe-checks.
  if (plan.serials.count < uint32_t(partCount))
    return failure(
        StatusCode::invalid, settings.areaPath,
        std::to_string(plan.serials.count) + " MSGID serial(s) reserved for " + std::to_string(partCount) + " part(s)");
  // Every part is dated when the post begins to be written.
  const PostStamp stamp = stampPost(partCount, clockNow(), firstRandomDraw(msgidClock()));

  // Paths are shown as given: on a case-sensitive file system another case is another file.
  showOnConsole("Writing \"%s\"  01/%02u ", settings.areaPath.c_str(), unsigned(partCount));

  Status status;
  MessageHeader header;
  ControlInfo control;
  for (int partNumber = 1; partNumber <= partCount; partNumber++) {
    showOnConsole("\b\b\b\b\b\b%02u/%02u ", unsigned(partNumber), unsigned(partCount));
    flushConsole();  // a terminal shows the counter only once it is flushed
    if (!fillNextPart(plan.parts.partSize)) break;
    if (!settings.isNetmail) {
      std::memcpy(partBuffer + partLength - 1, plan.trailer.c_str(), plan.trailer.size() + 1);
      partLength += int32_t(plan.trailer.size());
    }
    // Only the first message of a post carries the attached file.
    if (partNumber > 1) settings.attributes &= ~kAttrFileAttached;
    uint32_t serial = plan.serials.first + uint32_t(partNumber - 1);  // reserved serials, one after another
    buildHeader(header, stamp, partNumber);
    buildControlInfo(control, stamp, partNumber, serial);
    status = writeOneMessage(area, header, control);
    if (!status.ok()) break;
    storedSerials->push_back(serial);
  }
  showOnConsole("\n");
  flushConsole();

  // Without splitting, lines beyond the one message are not posted; say so
  // rather than lose them unnoticed.
  int32_t notPosted = textStore.lineCount - textStore.nextLine;
  if (status.ok() && notPosted > 0)
    std::fprintf(stderr, "Warning; %d line(s) not posted: the text does not fit into one message.\n", int(notPosted));
  return status;
}
