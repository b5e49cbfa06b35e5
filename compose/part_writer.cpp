// Writes the loaded text into the area, one message per planned part, with
// the part counter on the console.
#include "compose/part_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compose/compose.h"
#include "compose/msgid_sequencer.h"
#include "compose/part_plan.h"
#include "core/settings.h"
#include "input/text_loader.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

std::vector<uint32_t> writtenSerials;

// Header, control information and text of the part in partBuffer as one
// message. Fails as soon as the library refuses any step; the message handle
// is released either way.
static Status writeOneMessage(Area* area, const MessageHeader& header, int partNumber, int partCount,
                              uint32_t clockReading) {
  Message* message = createMessage(area, 0, 0);
  if (!message) return failure(StatusCode::invalid, settings.areaPath, "no message handle");
  ControlInfo control;
  buildControlInfo(control, partNumber, partCount, clockReading);
  uint32_t length = uint32_t(partLength);
  Status status = writeMessage(message, 0, &header, nullptr, 0, length, control.length, control.text);
  if (status) status = writeMessage(message, 1, nullptr, partBuffer, length, length, 0, nullptr);
  Status stored = closeMessage(message);
  if (status && stored) writtenSerials.push_back(runState.msgidSerial - 1);  // buildControlInfo moved past it
  return status ? stored : status;
}

static uint32_t reservedFirstSerial;

Status reserveMsgidSerials() {
  PartPlan plan = planParts(int32_t(buildTrailer().size()));
  uint32_t ahead = 0;
  Status status = reserveSerials(sequencerPath(), uint32_t(plan.partCount), msgidClock(), &reservedFirstSerial,
                                 settings.sequencerPath.empty(), &ahead);
  // Serials still never repeat, but the clock (or the file) is off: the sysop should know.
  if (status && ahead > kSerialsPerDay) {
    std::fprintf(stderr,
                 "quillox: %s: the stored MSGID serial runs %u day(s) ahead of the clock; serials go on from it\n",
                 sequencerPath().c_str(), unsigned(ahead / kSerialsPerDay));
    std::fflush(stderr);
  }
  return status;
}

Status writeParts(Area* area) {
  writtenSerials.clear();
  runState.startTime = clockNow();
  runState.msgidSerial = msgidClock();
  runState.splitNumber = firstRandomDraw(runState.msgidSerial);
  std::string echoTrailer = buildTrailer();
  PartPlan plan = planParts(int32_t(echoTrailer.size()));
  runState.msgidSerial = reservedFirstSerial;

  // Paths are shown as given: on a case-sensitive file system another case is another file.
  showOnConsole("Writing \"%s\"  01/%02u ", settings.areaPath.c_str(), unsigned(plan.partCount));

  Status status;
  MessageHeader header;
  for (int partNumber = 1; partNumber <= plan.partCount; partNumber++) {
    showOnConsole("\b\b\b\b\b\b%02u/%02u ", unsigned(partNumber), unsigned(plan.partCount));
    flushConsole();  // a terminal shows the counter only once it is flushed
    if (!fillNextPart(plan.partSize)) break;
    if (!settings.isNetmail) {
      std::memcpy(partBuffer + partLength - 1, echoTrailer.c_str(), echoTrailer.size() + 1);
      partLength += int32_t(echoTrailer.size());
    }
    // Only the first message of a post carries the attached file.
    if (partNumber > 1) settings.attributes &= ~kAttrFileAttached;
    buildHeader(header, partNumber, plan.partCount);
    // Reserved serials are used one after another.
    status = writeOneMessage(area, header, partNumber, plan.partCount, runState.msgidSerial);
    if (!status) break;
  }
  showOnConsole("\n");
  flushConsole();

  // Without splitting, lines beyond the one message are not posted; say so
  // rather than lose them unnoticed.
  int32_t notPosted = textStore.lineCount - textStore.nextLine;
  if (status && notPosted > 0)
    std::fprintf(stderr, "Warning; %d line(s) not posted: the text does not fit into one message.\n", int(notPosted));
  return status;
}
