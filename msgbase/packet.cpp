// A post as one Type 2+ packet in a tosser's inbound directory.
//
// The packet is streamed to a temporary file the tosser ignores as the
// messages are closed, through a buffer of kWriteChunk bytes, so a long post
// is never held whole in memory and goes out in few large writes. Committing
// the area ends the packet, syncs it, renames it in one step to a
// NNNNNNNN.pkt name that does not exist yet (never replacing a file), then
// syncs the directory. The tosser thus sees the whole packet or none, and
// each run makes a packet of its own. When any step fails, or a message is
// refused, the temporary file and the new name are removed again.
#include "msgbase/packet.h"

#include <cstdio>
#include <cstring>

#include "msgbase/area.h"
#include "msgbase/msg_convert.h"
#include "msgbase/packet_format.h"
#include "platform/platform.h"

struct PacketArea {
  std::string dir;  // resolved directory path
  PacketSetup setup;
  bool netmail;
  time_t created;        // the date of the run, in the packet header
  File file;             // the temporary file, open once the first message came
  std::string tempPath;
  uint64_t written = 0;  // bytes in the file so far
  std::string pending;   // packed bytes not yet written
  Status refused;        // the first message the area did not get
};

namespace {

constexpr size_t kWriteChunk = 256 * 1024;

void putU16(std::string& out, size_t offset, uint16_t v) {
  out[offset] = char(v & 0xFF);
  out[offset + 1] = char(v >> 8);
}

// A NUL-terminated field of at most size bytes with its NUL.
void appendField(std::string& out, const char* text, size_t size) {
  out.append(text, strnlen(text, size - 1));
  out += '\0';
}

std::string inDir(const PacketArea* a, const std::string& name) { return a->dir + "/" + name; }

// Renames temp to the first free NNNNNNNN.pkt from a number taken from the
// clock; another packet's name is never taken over.
Status claimPacketName(const PacketArea* a, const std::string& temp, std::string* name) {
  uint32_t number = uint32_t(millisecondsSinceEpoch());
  for (int attempt = 0; attempt < 1000; attempt++, number++) {
    *name = inDir(a, packetFileName(number));
    Status status = renameNoReplace(temp, *name);
    if (status.code != StatusCode::exists) return status;
  }
  return failure(StatusCode::busy, a->dir, "no free packet name after 1000 tries");
}

Status writePending(PacketArea* a) {
  Status status = writeAt(a->file, a->pending.data(), a->pending.size(), a->written);
  if (status.ok()) a->written += a->pending.size();
  a->pending.clear();
  return status;
}

// The temporary file with the packet header, made for the first message.
Status startPacket(PacketArea* a) {
  Status status = createNewTempFile(a->dir, pkt::kTempPrefix, pkt::kTempExtension, &a->file, &a->tempPath);
  if (!status.ok()) return status;
  struct tm when;
  if (!toLocalTime(a->created, &when)) std::memset(&when, 0, sizeof when);
  a->pending = packetHeaderBytes(a->setup.from, a->setup.to, when, a->setup.password);
  return {};
}

// The temporary file goes: a packet that is not whole is no packet.
void dropPacket(PacketArea* a) {
  if (!a->file.isOpen()) return;
  closeFile(&a->file);
  removeFile(a->tempPath);
}

}  // namespace

std::string packetFileName(uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X", unsigned(number));
  return name + std::string(pkt::kExtension);
}

std::string packetHeaderBytes(const NetAddress& from, const NetAddress& to, const struct tm& when,
                              const char* password) {
  std::string out(pkt::kHeaderSize, '\0');
  putU16(out, pkt::kOrigNode, from.node);
  putU16(out, pkt::kDestNode, to.node);
  putU16(out, pkt::kYear, uint16_t(when.tm_year + 1900));
  putU16(out, pkt::kMonth, uint16_t(when.tm_mon));
  putU16(out, pkt::kDay, uint16_t(when.tm_mday));
  putU16(out, pkt::kHour, uint16_t(when.tm_hour));
  putU16(out, pkt::kMinute, uint16_t(when.tm_min));
  putU16(out, pkt::kSecond, uint16_t(when.tm_sec));
  putU16(out, pkt::kPacketType, pkt::kType2);
  // A point sends with net 0xFFFF and its boss's net in AuxNet, so that
  // readers without point support take it for no one's node.
  putU16(out, pkt::kOrigNet, from.point ? pkt::kPointNet : from.net);
  putU16(out, pkt::kAuxNet, from.point ? from.net : 0);
  putU16(out, pkt::kDestNet, to.net);
  out[pkt::kProductLow] = char(pkt::kProductCode & 0xFF);
  out[pkt::kProductHigh] = char(pkt::kProductCode >> 8);
  out[pkt::kRevisionMajor] = char(pkt::kRevisionMajorValue);
  out[pkt::kRevisionMinor] = char(pkt::kRevisionMinorValue);
  out.replace(pkt::kPassword, strnlen(password, pkt::kPasswordSize), password,
              strnlen(password, pkt::kPasswordSize));
  putU16(out, pkt::kQOrigZone, from.zone);
  putU16(out, pkt::kQDestZone, to.zone);
  out[pkt::kCapabilityCopy] = char(pkt::kCapabilityType2Plus >> 8);
  out[pkt::kCapabilityCopy + 1] = char(pkt::kCapabilityType2Plus & 0xFF);
  putU16(out, pkt::kCapability, pkt::kCapabilityType2Plus);
  putU16(out, pkt::kOrigZone, from.zone);
  putU16(out, pkt::kDestZone, to.zone);
  putU16(out, pkt::kOrigPoint, from.point);
  putU16(out, pkt::kDestPoint, to.point);
  return out;
}

std::string packedMessageBytes(const MessageHeader& header, const std::string& control,
                               const std::string& text, const std::string& echoTag,
                               const NetAddress& packetTo) {
  std::string out;
  appendPackedMessage(out, header, control, text, echoTag, packetTo);
  return out;
}

void appendPackedMessage(std::string& packet, const MessageHeader& header, const std::string& control,
                         const std::string& text, const std::string& echoTag, const NetAddress& packetTo) {
  bool netmail = echoTag.empty();
  NetAddress from = readAddress(header.origin);
  NetAddress to = netmail ? readAddress(header.destination) : packetTo;
  std::string out(pkt::kMsgFixedSize, '\0');
  putU16(out, pkt::kMsgType, pkt::kMessageType);
  putU16(out, pkt::kMsgOrigNode, from.node);
  putU16(out, pkt::kMsgDestNode, to.node);
  putU16(out, pkt::kMsgOrigNet, from.net);
  putU16(out, pkt::kMsgDestNet, to.net);
  putU16(out, pkt::kMsgAttribute, uint16_t(readU32(header.attributes) & pkt::kPackedAttributeMask));
  putU16(out, pkt::kMsgCost, 0);
  std::string date = fidoDateString(readDateStamp(header.dateWritten));
  out.replace(pkt::kMsgDateTime, date.size(), date);
  appendField(out, header.toName, pkt::kToNameSize);
  appendField(out, header.fromName, pkt::kFromNameSize);
  appendField(out, header.subject, pkt::kSubjectSize);
  if (!netmail) out += pkt::kAreaLine + echoTag + "\r";
  out += controlLinesText(header, control, netmail);
  packet += out;
  packet += text;
  packet += '\0';
}

Status packetOpen(Area* area, int mode, const PacketSetup* setup) {
  std::string path = nativePath(area->path);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return failure(StatusCode::notFound, "(empty path)", "no directory named");
  // Without a setup the caller wants to read: a packet directory is only written.
  if (!setup)
    return failure(StatusCode::invalid, path, "a packet directory is only written; read packets with show-packet");
  if (mode != kAreaOpenExisting)
    return failure(StatusCode::invalid, path, "a packet goes into an existing directory; none is made");
  if (!isDirectory(path)) {
    if (pathExists(path)) return failure(StatusCode::invalid, path, "not a directory");
    return failure(StatusCode::notFound, path, "No such directory");
  }
  bool netmail = (area->typeCode & kAreaTypeEchomail) == 0;
  if (!netmail && setup->echoTag[0] == '\0')
    return failure(StatusCode::invalid, path, "echomail in a packet needs an echo tag");
  PacketArea* a = new PacketArea;
  a->dir = resolvePath(path);
  a->setup = *setup;
  a->setup.password[sizeof a->setup.password - 1] = '\0';
  a->setup.echoTag[sizeof a->setup.echoTag - 1] = '\0';
  a->netmail = netmail;
  a->created = clockNow();
  area->packet = a;
  return {};
}

Status packetLock(Area*, int) {
  // Every run writes a packet of its own: there is nothing to share.
  return {};
}

Status packetAppend(Area* area, const Message& message) {
  PacketArea* a = area->packet;
  if (!a->refused.ok()) return a->refused;
  if (!a->file.isOpen()) {
    Status started = startPacket(a);
    if (!started.ok()) return started;
  }
  appendPackedMessage(a->pending, message.header, message.control, message.text,
                      a->netmail ? std::string() : a->setup.echoTag, a->setup.to);
  return a->pending.size() >= kWriteChunk ? writePending(a) : Status{};
}

void packetAbandon(Area* area, const Status& why) {
  if (area->packet->refused.ok()) area->packet->refused = why;
}

Status packetCommit(Area* area) {
  PacketArea* a = area->packet;
  if (!a->refused.ok()) return a->refused;  // a post with a part missing is no post
  if (!a->file.isOpen()) return {};         // no message, no packet
  a->pending.append(2, '\0');  // message type 0: the end of the packet
  Status status = writePending(a);
  if (status.ok()) status = syncFile(a->file);
  Status closed = closeFile(&a->file);
  if (status.ok()) status = closed;
  std::string name;
  if (status.ok()) status = claimPacketName(a, a->tempPath, &name);
  if (!status.ok()) {
    removeFile(a->tempPath);
    return status;
  }
  status = syncDirectory(a->dir);
  // Not known to be durable: take it back, so a failure means "no packet".
  if (!status.ok()) removeFile(name);
  return status;
}

Status packetClose(Area* area) {
  dropPacket(area->packet);  // still open: the post stopped before its commit
  delete area->packet;
  area->packet = nullptr;
  return {};
}
