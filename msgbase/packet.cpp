// A post as one Type 2+ packet in a tosser's inbound directory.
//
// The packet is streamed to a temporary file the tosser ignores as the
// messages are staged, through a buffer of kWriteChunk bytes, so a long post
// is never held whole in memory and goes out in few large writes. The commit
// ends the packet, syncs it, renames it in one step to a NNNNNNNN.pkt name
// that does not exist yet (never replacing a file), then syncs the
// directory. The tosser thus sees the whole packet or none, and each run
// makes a packet of its own. When any step fails, or a message is refused,
// the temporary file and the new name are removed again.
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
  time_t created;  // the date of the run, in the packet header
  File file;       // the temporary file, open once the first message came
  std::string tempPath;
  uint64_t written = 0;  // bytes in the file so far
  std::string pending;   // packed bytes not yet written
};

namespace {

constexpr size_t kWriteChunk = 256 * 1024;

PacketArea* packetOf(Area* area) { return static_cast<PacketArea*>(area->impl); }

// Renames temp to the first free NNNNNNNN.pkt from a number taken from the
// clock; another packet's name is never taken over.
Status claimPacketName(const PacketArea* a, const std::string& temp, std::string* name) {
  uint32_t number = uint32_t(millisecondsSinceEpoch());
  NameClaim claim;
  do *name = inDir(a->dir, packetFileName(number++));
  while (tryNextName(&claim, renameNoReplace(temp, *name)));
  return claimResult(claim, a->dir, "packet name");
}

Status writePending(PacketArea* a) {
  Status status = writeAt(a->file, a->pending.data(), a->pending.size(), a->written);
  if (status.ok()) a->written += a->pending.size();
  a->pending.clear();
  return status;
}

// The temporary file, and the packet header as its first bytes, made for
// the first message.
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
  a->pending.clear();
  if (!a->file.isOpen()) return;
  // Best effort: a leftover temporary file is ignored by the tosser.
  (void)closeFile(&a->file);
  (void)removeFile(a->tempPath);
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
  if (!a->file.isOpen()) {
    Status started = startPacket(a);
    if (!started.ok()) return started;
  }
  appendPackedMessage(a->pending, message.header, message.control, message.text,
                      a->netmail ? std::string() : a->setup.echoTag, a->setup.to);
  if (a->pending.size() < kWriteChunk) return {};
  return writePending(a);
}

Status packetCommit(Area* area) {
  PacketArea* a = packetOf(area);
  if (!a->file.isOpen()) return {};  // no message, no packet
  a->pending.append(2, '\0');        // message type 0: the end of the packet
  Status status = writePending(a);
  if (status.ok()) status = syncFile(a->file);
  Status closed = closeFile(&a->file);
  if (status.ok()) status = closed;
  std::string name;
  if (status.ok()) status = claimPacketName(a, a->tempPath, &name);
  if (!status.ok()) {
    (void)removeFile(a->tempPath);  // best effort, as in dropPacket; status says why
    return status;
  }
  status = syncDirectory(a->dir);
  // Not known to be durable: take it back, so a failure means "no packet".
  // The sync's failure is reported whether or not the removal works.
  if (!status.ok()) (void)removeFile(name);
  return status;
}

// A post with a part missing is no post: the packet so far goes.
void packetAbort(Area* area) { dropPacket(packetOf(area)); }

void packetClose(Area* area) {
  dropPacket(packetOf(area));  // still open: the post stopped before its commit
  delete packetOf(area);
  area->impl = nullptr;
}

// A packet is gone into the tosser once written: there is no area to repair.
Status packetRepair(const std::string& path, const RepairOptions&, RepairReport*) {
  return failure(StatusCode::invalid, path, "a packet is not an area that can be repaired");
}

constexpr const char* kPacketExtensions[] = {pkt::kExtension};

const AreaFormatOps kPacketFormat = {
    .info =
        {
            .id = AreaFormat::packet,
            .prefix = '@',
            .pathIsBase = false,
            .extensions = kPacketExtensions,
            .originSuffix = "/ORIGIN",
            .firstNumber = 1,
            .needsPacketSetup = true,
            .typeCode = kAreaTypePacket,
            .takesEchomailFlag = true,
        },
    .open = packetOpen,
    .lock = packetLock,
    .stage = packetStage,
    .commit = packetCommit,
    .abort = packetAbort,
    .close = packetClose,
    .list = packetList,
    .read = packetRead,
    .check = packetCheck,
    .notes = packetNotes,
    .repair = packetRepair,
    .pending = nullptr,
};
