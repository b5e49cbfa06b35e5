#include "input/body_guard.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "input/text_loader.h"

namespace {

bool startsWith(const char* line, const char* prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

// Puts a blank before the line; false when memory runs out.
bool prependBlank(int32_t index) {
  char* line = textStore.lines[index];
  size_t length = std::strlen(line);
  char* longer = storedLineRoom(length + 1);
  if (!longer) return false;
  longer[0] = ' ';
  std::memcpy(longer + 1, line, length + 1);
  textStore.lines[index] = longer;
  textStore.lineLengths[index]++;
  textStore.totalLength++;
  return true;
}

std::string shown(const char* line) {
  std::string text;
  for (const char* p = line; *p && *p != '\r'; p++) {
    if (*p == '\x01')
      text += "^A";
    else
      text += *p;
  }
  return text;
}

}  // namespace

Status guardBodyLines(bool echomail, int32_t* changedCount) {
  int32_t changed = 0;
  int32_t firstLine = 0;
  std::string firstText;
  for (int32_t i = 0; i < textStore.lineCount; i++) {
    char* line = textStore.lines[i];
    bool control = line[0] == '\x01', seenBy = !control && startsWith(line, "SEEN-BY:");
    // A packet's echomail text starts with its AREA line: this one must not be read as one.
    bool area = !control && !seenBy && i == 0 && echomail && startsWith(line, "AREA:");
    if (!control && !seenBy && !area) continue;
    // Only the first changed line is shown, as it read before the change.
    if (changed++ == 0) {
      firstLine = textStore.sourceLine[i];
      firstText = shown(line);
    }
    if (control) {
      line[0] = '@';
    } else if (seenBy) {
      line[4] = '+';
    } else if (!prependBlank(i)) {
      return failure(StatusCode::noMemory, settings.textPath, "no memory to guard line 1");
    }
  }
  if (changed > 0) {
    std::string file = settings.textPath == "-" ? std::string("standard input") : settings.textPath;
    std::fprintf(stderr,
                 "quillox: %s: line %d: \"%s\" would read as a control or trailer line; %d body line(s) like it "
                 "changed to read as text\n",
                 file.c_str(), int(firstLine), firstText.c_str(), int(changed));
    std::fflush(stderr);
  }
  if (changedCount) *changedCount = changed;
  return {};
}
