// A post as one Type 2+ packet in a tosser's inbound directory.
//
// The messages are packed in memory as they are closed; closing the area
// writes them as one packet: under a temporary name the tosser ignores,
// synced, renamed in one step to a NNNNNNNN.pkt name that does not exist yet
// (never replacing a file), then the directory is synced. The tosser thus
// sees the whole packet or none, and each run makes a packet of its own.
// When any step fails the temporary file and the new name are removed again.
#include <cstring>

#include "msgbase/area.h"
#include "msgbase/area_files.h"
#include "msgbase/packet_format.h"
#include "msgbase/packet_records.h"
#include "platform/platform.h"

struct PacketArea {
  std::string dir;  // resolved directory path
  PacketSetup setup;
  bool netmail;
  time_t created;        // the date of the run, in the packet header
  std::string messages;  // packed messages staged so far
  int messageCount = 0;
};

namespace {

PacketArea* packetOf(Area* area) { return static_cast<PacketArea*>(area->impl); }

// Renames temp to the first free NNNNNNNN.pkt from a number taken from the
// clock; another packet's name is never taken over.
Status claimPacketName(const PacketArea* a, const std::string& temp, std::string* name) {
  uint32_t number = uint32_t(millisecondsSinceEpoch());
  for (int attempt = 0; attempt < 1000; attempt++, number++) {
    *name = inDir(a->dir, packetFileName(number));
    Status status = renameNoReplace(temp, *name);
    if (status.code != StatusCode::exists) return status;
  }
  return failure(StatusCode::busy, a->dir, "no free packet name after 1000 tries");
}

}  // namespace

Status packetOpen(Area* area, int mode, const PacketSetup* setup) {
  std::string path = areaDirectoryPath(area->path);
  if (!path.empty()) {
    // Without a setup the caller wants to read: a packet directory is only written.
    if (!setup)
      return failure(StatusCode::invalid, path, "a packet directory is only written; read packets with show-packet");
    if (mode != kAreaOpenExisting)
      return failure(StatusCode::invalid, path, "a packet goes into an existing directory; none is made");
  }
  std::string dir;
  Status status = openAreaDirectory(path, false, &dir);
  if (!status.ok()) return status;
  bool netmail = (area->typeCode & kAreaTypeEchomail) == 0;
  if (!netmail && setup->echoTag[0] == '\0')
    return failure(StatusCode::invalid, path, "echomail in a packet needs an echo tag");
  PacketArea* a = new PacketArea;
  a->dir = dir;
  a->setup = *setup;
  a->setup.password[sizeof a->setup.password - 1] = '\0';
  a->setup.echoTag[sizeof a->setup.echoTag - 1] = '\0';
  a->netmail = netmail;
  a->created = clockNow();
  area->impl = a;
  return {};
}

Status packetLock(Area*, int, int) {
  // Every run writes a packet of its own: there is nothing to share.
  return {};
}

Status packetStage(Area* area, const Message& message) {
  PacketArea* a = packetOf(area);
  a->messages += packedMessageBytes(message.header, message.control, message.text,
                                    a->netmail ? std::string() : a->setup.echoTag, a->setup.to);
  a->messageCount++;
  return {};
}

Status packetCommit(Area* area) {
  PacketArea* a = packetOf(area);
  if (a->messageCount == 0) return {};
  struct tm when;
  if (!toLocalTime(a->created, &when)) std::memset(&when, 0, sizeof when);
  std::string bytes = packetHeaderBytes(a->setup.from, a->setup.to, when, a->setup.password);
  bytes += a->messages;
  bytes.append(2, '\0');  // message type 0: the end of the packet

  std::string temp, name;
  Status status = writeNewTempFile(a->dir, pkt::kTempPrefix, pkt::kTempExtension, bytes, &temp);
  if (!status.ok()) return status;
  status = claimPacketName(a, temp, &name);
  if (!status.ok()) {
    removeFile(temp);
    return status;
  }
  status = syncDirectory(a->dir);
  // Not known to be durable: take it back, so a failure means "no packet".
  if (!status.ok()) removeFile(name);
  return status;
}

// A post with a part missing is no post: the staged messages go unwritten.
void packetAbort(Area* area) {
  PacketArea* a = packetOf(area);
  a->messages.clear();
  a->messageCount = 0;
}

void packetClose(Area* area) {
  delete packetOf(area);
  area->impl = nullptr;
}

const AreaFormatOps kPacketFormat = {
    AreaFormat::packet, kAreaTypePacket, true, packetOpen, packetLock, packetStage, packetCommit, packetAbort,
    packetClose, packetList, packetRead, packetCheck, packetNotes,
};
