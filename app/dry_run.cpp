#include "app/dry_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compose/compose.h"
#include "compose/part_plan.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace {

int countLines(const char* text) {
  int lines = 0;
  for (; *text; text++)
    if (*text == '\r') lines++;
  return lines;
}

// Each CR-ended (or ^A-started) piece on a line of its own, indented.
void printPieces(const std::string& text, char separator, const char* prefix) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start + 1);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (!piece.empty() && piece[0] == separator) piece.erase(0, 1);
    if (!piece.empty() || separator == '\r') showOnConsole("  %s%s\n", prefix, piece.c_str());
    start = separator == '\r' ? end + 1 : end;
  }
}

}  // namespace

void showDryRun() {
  runState.startTime = clockNow();
  runState.msgidSerial = msgidClock();
  runState.splitNumber = firstRandomDraw(runState.msgidSerial);
  std::string echoTrailer = buildTrailer();
  PartPlan plan = planParts(int32_t(echoTrailer.size()));

  showOnConsole("Dry run: nothing is written to \"%s\"\n\n", settings.areaPath.c_str());
  showOnConsole("%5s  %5s  %6s  %s\n", "Part", "Lines", "Bytes", "Subject");
  ControlInfo firstControl{};
  MessageHeader header;
  for (int partNumber = 1; partNumber <= plan.partCount; partNumber++) {
    if (!fillNextPart(plan.partSize)) break;
    int lines = countLines(partBuffer);
    int32_t bytes = partLength - 1;
    if (!settings.isNetmail) bytes += int32_t(echoTrailer.size());
    buildHeader(header, partNumber, plan.partCount);
    if (partNumber == 1) buildControlInfo(firstControl, 1, plan.partCount, msgidClock());
    showOnConsole("%2d/%-2d  %5d  %6d  %s\n", partNumber, int(plan.partCount), lines, int(bytes),
                header.subject);
  }
  showOnConsole("\nControl lines of part 1:\n");
  printPieces(firstControl.text, '\x01', "^A");
  if (!settings.isNetmail) {
    showOnConsole("Trailer of part 1:\n");
    printPieces(echoTrailer.substr(echoTrailer.find_first_not_of('\r')), '\r', "");
  }
}
