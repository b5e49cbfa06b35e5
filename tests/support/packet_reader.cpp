// Type 2+ packet decoder for tests.
#include "tests/support/packet_reader.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Does not check the size; readPacket tests that the header or message head is whole before
// reading from it.
uint16_t u16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }

// A NUL-terminated string of at most maxSize bytes including the NUL
// (0 = unbounded), starting at *pos.
bool takeString(const std::string& b, size_t* pos, size_t maxSize, std::string* out) {
  size_t end = b.find('\0', *pos);
  if (end == std::string::npos) return false;
  // The NUL counts towards the limit: with maxSize 36, 35 characters pass and 36 fail. On failure
  // neither *pos nor *out has changed.
  if (maxSize && end - *pos + 1 > maxSize) return false;
  *out = b.substr(*pos, end - *pos);
  *pos = end + 1;
  return true;
}

// "zone:net/node"
bool parseAddress(const char** s, PacketAddress* a) {
  // *s moves on only after all three numbers were read, and then stops at the first character
  // behind the node, so that the caller can check the separator itself.
  char* end;
  unsigned long zone = std::strtoul(*s, &end, 10);
  if (end == *s || *end != ':') return false;
  const char* p = end + 1;
  unsigned long net = std::strtoul(p, &end, 10);
  if (end == p || *end != '/') return false;
  p = end + 1;
  unsigned long node = std::strtoul(p, &end, 10);
  if (end == p) return false;
  a->zone = uint16_t(zone);
  a->net = uint16_t(net);
  a->node = uint16_t(node);
  *s = end;
  return true;
}

// Starts from the packed net and node with zone and point 0, then lets the control lines fill in
// what the packed header lacks. Expects the packed fields and the text to be set already.
void splitText(PacketMessage* m) {
  m->orig = {0, m->origNet, m->origNode, 0};
  m->dest = {0, m->destNet, m->destNode, 0};
  size_t pos = 0;
  bool first = true;
  while (pos < m->text.size()) {
    size_t cr = m->text.find('\r', pos);
    // A last line without CR runs to the end of the text; pos then lies past the end and the loop
    // stops. If it is a body line, it still gets a CR in body.
    size_t end = cr == std::string::npos ? m->text.size() : cr;
    std::string line = m->text.substr(pos, end - pos);
    pos = end + 1;
    // An AREA: line counts as the tag on the first line alone; further down it is ordinary body
    // text.
    if (first && line.compare(0, 5, "AREA:") == 0) {
      m->area = line.substr(5);
    } else if (!line.empty() && line[0] == '\x01') {
      std::string control = line.substr(1);
      m->controlLines.push_back(control);
      if (control.compare(0, 5, "INTL ") == 0) {
        const char* s = control.c_str() + 5;
        PacketAddress d, o;
        // INTL names the destination first: "INTL 2:240/5 1:10/20" gives dest zone 2 and orig zone
        // 1. Both addresses must parse before either zone is set, and their net and node are not
        // used.
        if (parseAddress(&s, &d) && *s++ == ' ' && parseAddress(&s, &o)) {
          m->dest.zone = d.zone;
          m->orig.zone = o.zone;
        }
      } else if (control.compare(0, 5, "FMPT ") == 0) {
        m->orig.point = uint16_t(std::atoi(control.c_str() + 5));
      } else if (control.compare(0, 5, "TOPT ") == 0) {
        m->dest.point = uint16_t(std::atoi(control.c_str() + 5));
      }
    } else {
      m->body += line;
      m->body += '\r';
    }
    first = false;
  }
}

}  // namespace

bool operator==(const PacketAddress& a, const PacketAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

std::string addressText(const PacketAddress& a) {
  // The longest result, "65535:65535/65535.65535", has 23 characters and fits with its NUL.
  char buffer[48];
  if (a.point)
    std::snprintf(buffer, sizeof buffer, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
  else
    std::snprintf(buffer, sizeof buffer, "%u:%u/%u", a.zone, a.net, a.node);
  return buffer;
}

// Clears *out, decodes the fixed header, then takes messages one after another until type 0. After
// a failure *out keeps whatever was decoded up to then, so the return value has to be checked
// first.
bool readPacket(const std::string& b, Packet* out, std::string* error) {
  *out = Packet();
  if (b.size() < 58) {
    *error = "packet shorter than its 58-byte header";
    return false;
  }
  PacketHeader& h = out->header;
  h.orig.node = u16(b, 0);
  h.dest.node = u16(b, 2);
  h.year = u16(b, 4);
  h.month = u16(b, 6);
  h.day = u16(b, 8);
  h.hour = u16(b, 10);
  h.minute = u16(b, 12);
  h.second = u16(b, 14);
  h.packetType = u16(b, 18);
  h.orig.net = u16(b, 20);
  h.dest.net = u16(b, 22);
  h.password = b.substr(26, 8);
  // A password that fills all eight bytes has no NUL, and is then kept whole.
  h.password.resize(h.password.find('\0') == std::string::npos ? 8 : h.password.find('\0'));
  uint16_t capability = u16(b, 44);
  // The capability word at 44 is believed only if the copy at 40, stored with its bytes swapped,
  // agrees. Bytes 01 00 at 44 and 00 01 at 40 both read as 1, so the packet counts as 2+.
  uint16_t swappedCopy = uint16_t((uint8_t(b[40]) << 8) | uint8_t(b[41]));
  h.type2plus = (capability & 1) && capability == swappedCopy;
  if (h.type2plus) {
    h.orig.zone = u16(b, 46);
    h.dest.zone = u16(b, 48);
    h.orig.point = u16(b, 50);
    h.dest.point = u16(b, 52);
    // A point may send 0xFFFF as its origin net; the real net then stands at offset 38.
    if (h.orig.point != 0 && h.orig.net == 0xFFFF) h.orig.net = u16(b, 38);
  } else {
    // Without a valid capability word the points stay 0 and the zones come from this earlier pair
    // of fields.
    h.orig.zone = u16(b, 34);
    h.dest.zone = u16(b, 36);
  }
  if (h.packetType != 2) {
    *error = "packet type " + std::to_string(h.packetType) + ", expected 2";
    return false;
  }
  size_t pos = 58;
  for (;;) {
    // Even a packet without messages needs the two bytes of the terminating type. Whatever follows
    // that type 0 is not looked at.
    if (pos + 2 > b.size()) {
      *error = "packet ends without the terminating type 0";
      return false;
    }
    uint16_t type = u16(b, pos);
    if (type == 0) return true;
    if (type != 2) {
      *error = "packed message of type " + std::to_string(type) + " at offset " + std::to_string(pos);
      return false;
    }
    if (pos + 34 > b.size()) {
      *error = "packed message header cut short at offset " + std::to_string(pos);
      return false;
    }
    PacketMessage m;
    m.origNode = u16(b, pos + 2);
    m.destNode = u16(b, pos + 4);
    m.origNet = u16(b, pos + 6);
    m.destNet = u16(b, pos + 8);
    m.attribute = u16(b, pos + 10);
    m.cost = u16(b, pos + 12);
    std::string date = b.substr(pos + 14, 20);
    // A date that fills all 20 bytes has no NUL; find then gives npos and substr keeps the whole
    // field.
    m.dateTime = date.substr(0, date.find('\0'));
    pos += 34;
    // The four strings have no fixed offsets: each call starts where the one before it left pos,
    // so their order must stay as packed.
    if (!takeString(b, &pos, 36, &m.toName) || !takeString(b, &pos, 36, &m.fromName) ||
        !takeString(b, &pos, 72, &m.subject) || !takeString(b, &pos, 0, &m.text)) {
      *error =
          "packed message field runs past its limit or the end, message " + std::to_string(out->messages.size() + 1);
      return false;
    }
    // Must run before the push_back, which stores a copy of the message.
    splitText(&m);
    out->messages.push_back(m);
  }
}

std::string controlValue(const PacketMessage& message, const std::string& prefix) {
  for (const std::string& line : message.controlLines)
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return std::string();
}
