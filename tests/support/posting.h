// Posting through the library the way a run does, for tests of any format.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "msgbase/msgbase.h"

inline MessageHeader header(const char* to, const char* subject, uint32_t attributes = 0x00000100) {
  MessageHeader h{};
  // Stored low byte first: the default 0x00000100 becomes 00 01 00 00.
  h.attributes[0] = uint8_t(attributes);
  h.attributes[1] = uint8_t(attributes >> 8);
  h.attributes[2] = uint8_t(attributes >> 16);
  h.attributes[3] = uint8_t(attributes >> 24);
  // h starts zeroed and each copy stops one byte short of its field, so an overlong name is cut
  // but still ends in NUL.
  std::strncpy(h.fromName, "Quillox", sizeof h.fromName - 1);
  std::strncpy(h.toName, to, sizeof h.toName - 1);
  std::strncpy(h.subject, subject, sizeof h.subject - 1);
  return h;
}

// Two writeMessage calls with NUL-counting lengths, then closeMessage.
inline bool post(Area* area, const MessageHeader& h, const std::string& control, const std::string& text) {
  Message* m = createMessage(area, 0, 0);
  if (!m) return false;
  uint32_t textLength = uint32_t(text.size() + 1);
  // The text "Hi" gives length 3. An empty control is passed as null with length 0, not as a lone
  // NUL of length 1.
  bool ok = writeMessage(m, 0, &h, nullptr, 0, textLength, control.empty() ? 0 : uint32_t(control.size() + 1),
                         control.empty() ? nullptr : control.c_str())
                .ok();
  // ok stands last so that this write, and the close after it, run even when an earlier call
  // failed.
  ok = writeMessage(m, 1, nullptr, text.c_str(), textLength, textLength, 0, nullptr).ok() && ok;
  return closeMessage(m).ok() && ok;
}
