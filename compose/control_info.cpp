// The control lines of each part: MSGID, CHRS, TZUTC and SPLIT, from what
// the post's stamp formatted once.
#include <cstring>
#include <string>

#include "compose/compose.h"
#include "platform/digits.h"
#include "platform/platform.h"

uint32_t msgidClock() {
  // Milliseconds / 25 equals seconds x 40 + milliseconds-in-second / 25.
  return uint32_t(millisecondsSinceEpoch() / 25u);
}

int firstRandomDraw(uint32_t seed) {
  uint32_t state = seed * 1103515245u + 12345u;
  return int((state >> 16) & 0x7FFFu);
}

// Appends length bytes of text at *end, never past the buffer; a cut text
// would be a fault of kControlInfoSize, which covers the longest lines.
static void append(ControlInfo& control, size_t& end, const char* text, size_t length) {
  size_t room = sizeof control.text - end;
  if (length >= room) length = room - 1;
  std::memcpy(control.text + end, text, length);
  end += length;
  control.text[end] = '\0';
}

static void append(ControlInfo& control, size_t& end, const std::string& text) {
  append(control, end, text.data(), text.size());
}

void buildControlInfo(ControlInfo& control, const PostStamp& post, int partNumber, uint32_t msgidSerial) {
  size_t end = 0;
  control.text[0] = '\0';
  char digits[10];
  append(control, end, post.msgidHead);
  putHex8(digits, msgidSerial);
  append(control, end, digits, 8);
  append(control, end, post.fixedLines);
  if (post.partCount >= 2) {
    append(control, end, post.splitHead);
    append(control, end, digits, putDecimal(digits, uint32_t(partNumber), 2));
    append(control, end, post.splitTail);
  }
  control.length = uint32_t(end + 1);
}
