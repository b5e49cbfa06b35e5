/*
 * Prints what a post would look like by running the same planning helpers over the shared text,
 * without an area to write to. The text must already be converted and planned, since line counts
 * and sizes are taken from the stored bytes. showDryRun prints charsets and addressing first, then
 * fills the parts one after another in the shared part buffer for the table, and ends with the
 * control lines and trailer of part 1.
 */
#include "app/dry_run.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "compose/post_plan.h"
#include "core/charsets.h"
#include "core/settings.h"
#include "input/control_line.h"
#include "input/input_findings.h"
#include "input/recode.h"
#include "input/text_loader.h"
#include "platform/platform.h"

namespace {

// Counts CRs, not pieces: "a\rb" gives 1, because the unfinished last line has no CR.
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
    // The search starts one past start, since a ^A piece begins with its own separator and would
    // otherwise end at once. For "^AX^AY" the first piece is "^AX" and the next starts at the
    // second ^A; with CR the next piece starts after the separator instead.
    size_t end = text.find(separator, start + 1);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (!piece.empty() && piece[0] == separator) piece.erase(0, 1);
    if (!piece.empty() || separator == '\r') showOnConsole("  %s%s\n", prefix, piece.c_str());
    start = separator == '\r' ? end + 1 : end;
  }
}

// A stored line as C would write it: bytes the console may not show in the
// area's charset as \xHH, so the conversion can be checked by eye.
std::string shownAsStored(const char* line, bool storedUtf8) {
  std::string shown;
  char hex[8];
  for (const char* p = line; *p && *p != '\r'; p++) {
    // Without the cast a byte such as 0xE4 could be negative where char is signed, and would count
    // as a control character even in UTF-8 text. In a one-byte charset it is shown as \xE4; in
    // UTF-8 it passes unchanged.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || (c >= 0x80 && !storedUtf8) || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
      shown += hex;
    } else {
      shown += char(c);
    }
  }
  return shown;
}

void showCharsets(const RecodeReport& recode) {
  if (recode.storedCharset.empty()) {
    std::printf("Charset: none (no CHRS line); the text's bytes are stored as they are\n");
  } else if (!recode.converted) {
    std::printf("Charset: %s; the text's bytes are stored as they are (no TextCharset: set)\n",
                recode.storedCharset.c_str());
  } else {
    std::printf("Charsets: text %s, stored %s (converted)\n", recode.textCharset.c_str(), recode.storedCharset.c_str());
  }
  if (textStore.lineCount > 0)
    std::printf("First line as stored: \"%s\"\n",
                shownAsStored(textStore.lines[0], namesUtf8(settings.charsetName)).c_str());
  std::printf("\n");
}

// A point of 0 is left out: zone 2, net 240, node 1 gives 2:240/1, and with point 5 it gives
// 2:240/1.5.
std::string shownAddress(const NetAddress& a) {
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  return a.point ? text + "." + std::to_string(a.point) : text;
}

// Who writes to whom, where, and through which packet: what a wrong post
// gets wrong, shown before anything is written.
void showAddressing(const AreaSpec& area, const std::string& resolvedFrom, const std::vector<std::string>& warnings) {
  std::printf("From:     %s, %s\n", settings.fromName, shownAddress(settings.myAddress).c_str());
  if (settings.isNetmail) {
    std::printf("To:       %s, %s (netmail)\n", settings.toName, shownAddress(settings.destAddress).c_str());
    const NetAddress& from = settings.myAddress;
    const NetAddress& to = settings.destAddress;
    // INTL takes the destination first and the sender second, and has no room for points, so these
    // follow as FMPT and TOPT only when they are not 0.
    std::printf("Netmail:  INTL %u:%u/%u %u:%u/%u", unsigned(to.zone), unsigned(to.net), unsigned(to.node),
                unsigned(from.zone), unsigned(from.net), unsigned(from.node));
    if (from.point) std::printf(", FMPT %u", unsigned(from.point));
    if (to.point) std::printf(", TOPT %u", unsigned(to.point));
    std::printf("\n");
  } else {
    std::printf("To:       %s (echomail)\n", settings.toName);
  }
  std::printf("Echo tag: %s\n", settings.echoTag[0] ? settings.echoTag : "(none)");
  if (!resolvedFrom.empty()) std::printf("Area table: %s, %s\n", settings.areaPath.c_str(), resolvedFrom.c_str());
  std::printf("Attributes: %s\n", attributeNames(settings.attributes).c_str());
  if (area.format->needsPacketSetup) {
    // The same fallback as packetSetup in the run, so the packet shown is the one a real post
    // would use. Of the password only its presence is told.
    NetAddress to = settings.packetToSet ? settings.packetTo : settings.myAddress;
    std::printf("Packet:   from %s to %s, password %s\n", shownAddress(settings.myAddress).c_str(),
                shownAddress(to).c_str(), settings.packetPassword[0] ? "set" : "not set");
  }
  if (!warnings.empty()) {
    std::printf("Warnings:\n");
    for (const std::string& warning : warnings) std::printf("  %s\n", warning.c_str());
  }
  // What the tosser's list holds that the table leaves out, and why.
  if (!settings.areaTable.notes.empty()) {
    std::printf("Area table notes:\n");
    for (const std::string& note : settings.areaTable.notes) std::printf("  %s\n", note.c_str());
  }
  std::printf("\n");
}

}  // namespace

void showDryRun(const AreaSpec& area, const std::string& resolvedFrom, const PostPlan& plan, const RecodeReport& recode,
                const InputFindings& findings) {
  // The clock's serial stands for the one the sequencer would give.
  time_t startTime = clockNow();
  // A dry run only checks the sequencer and reserves no serials, so the MSGID shown is not the one
  // a real post will carry.
  uint32_t serial = msgidClock();
  const PostStamp stamp = stampPost(plan.parts.partCount, startTime, firstRandomDraw(serial));

  showOnConsole("Dry run: nothing is written to \"%s\"\n\n", settings.areaPath.c_str());
  showCharsets(recode);
  showAddressing(area, resolvedFrom, findings.warnings);
  showOnConsole("%5s  %5s  %6s  %s\n", "Part", "Lines", "Bytes", "Subject");
  // Cleared at the start, so that the list of control lines stays empty if no part could be
  // filled.
  ControlInfo firstControl{};
  MessageHeader header;
  for (int partNumber = 1; partNumber <= plan.parts.partCount; partNumber++) {
    // The call takes no part number, so parts come strictly in order, and partBuffer and
    // partLength describe only the latest one.
    if (!fillNextPart(plan.parts.partSize)) break;
    int lines = countLines(partBuffer);
    int32_t bytes = partLength - 1;
    // The trailer counts towards echomail only: with partLength 501 and a trailer of 80 bytes the
    // table shows 580, and for netmail 500.
    if (!settings.isNetmail) bytes += int32_t(plan.trailer.size());
    buildHeader(header, stamp, partNumber);
    if (partNumber == 1) buildControlInfo(firstControl, stamp, partNumber, serial);
    showOnConsole("%2d/%-2d  %5d  %6d  %s\n", partNumber, int(plan.parts.partCount), lines, int(bytes),
                  shownAsStored(header.subject, stamp.subjectInUtf8).c_str());
  }
  showOnConsole("\nControl lines of part 1:\n");
  printPieces(firstControl.text, '\x01', "^A");
  if (!settings.isNetmail) {
    showOnConsole("Trailer of part 1:\n");
    // The CRs that set the trailer off from the body are skipped, so the list starts with its
    // first line of text.
    printPieces(plan.trailer.substr(plan.trailer.find_first_not_of('\r')), '\r', "");
  }
}
