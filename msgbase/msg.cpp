// *.MSG directories: one file per message, numbered by name; opening,
// preparing and staging (the write transaction).
//
// There is no lock convention for these directories, so a new message claims
// its number by linking a finished, synced temporary file to "N.msg": the
// link fails when the name exists, so nothing is overwritten, and the message
// appears whole or not at all. Numbering reads directory entries only.
//
// A post stages each part that way (closeMessage), in order, and the commit
// syncs the directory once, which makes every new name durable. A failure
// stops the post; parts already linked stay, since another program may have
// seen them.
#include <algorithm>

#include "msgbase/area.h"
#include "msgbase/area_files.h"
#include "msgbase/msg_format.h"
#include "msgbase/msg_names.h"
#include "msgbase/msg_records.h"
#include "platform/platform.h"

namespace {

MsgArea* msgOf(Area* area) { return static_cast<MsgArea*>(area->impl); }

// Links temp to the number after the highest in the directory (never 1); when
// another writer got there first, looks again and moves on.
Status linkAsNextMessage(const MsgArea* a, const std::string& temp, uint32_t* number) {
  std::vector<std::string> names;
  Status status = listDirectory(a->dir, &names);
  if (!status.ok()) return status;
  uint64_t next = std::max<uint64_t>(highestMessageNumber(names) + 1, msgfile::kFirstNumber);
  for (int attempt = 0; attempt < 1000; attempt++) {
    if (next > UINT32_MAX)
      return failure(StatusCode::invalid, a->dir, "no message number is left after " + std::to_string(next - 1));
    status = linkNoReplace(temp, inDir(a->dir, messageFileName(uint32_t(next))));
    if (status.ok()) {
      *number = uint32_t(next);
      return {};
    }
    if (status.code != StatusCode::exists) return status;
    status = listDirectory(a->dir, &names);
    if (!status.ok()) return status;
    next = std::max<uint64_t>(next + 1, highestMessageNumber(names) + 1);
  }
  return failure(StatusCode::busy, a->dir, "no free message number after 1000 tries");
}

// Before the first message of a run: leftovers of killed appends go, and a
// directory whose highest number leaves none after it is refused before
// anything is written, naming the file that blocks it.
Status prepareForPosting(const MsgArea* a) {
  std::vector<std::string> names;
  Status status = listDirectory(a->dir, &names);
  if (!status.ok()) return status;
  for (const std::string& name : names)
    if (isStaleTemp(a, name)) removeFile(inDir(a->dir, name));  // best effort: it is no message
  if (highestMessageNumber(names) >= UINT32_MAX)
    return failure(StatusCode::invalid, inDir(a->dir, messageFileName(UINT32_MAX)),
                   "the highest message number there is; no number is left after it (renumber the area)");
  return {};
}

}  // namespace

// A temporary file older than this is left over from a killed append: a live
// writer holds its file for the moment of one write, sync and link.
constexpr time_t kStaleTempSeconds = 3600;

bool isStaleTemp(const MsgArea* a, const std::string& name) {
  time_t modified;
  return isAppendTempName(name) && regularFileModified(inDir(a->dir, name), &modified).ok() &&
         clockNow() - modified > kStaleTempSeconds;
}

Status msgOpen(Area* area, int mode, const PacketSetup*) {
  std::string dir;
  Status status = openAreaDirectory(areaDirectoryPath(area->path), mode == kAreaCreate, &dir);
  if (!status.ok()) return status;
  MsgArea* a = new MsgArea;
  a->dir = dir;
  a->netmail = (area->typeCode & kAreaTypeEchomail) == 0;
  area->impl = a;
  return {};
}

Status msgLock(Area* area, int, int) {
  // Numbers are claimed by exclusive links; there is nothing to lock.
  return prepareForPosting(msgOf(area));
}

Status msgStage(Area* area, const Message& message) {
  MsgArea* a = msgOf(area);
  std::string bytes = buildStoredMessage(message.header, message.control, message.text, a->netmail);
  std::string temp;
  uint32_t number = 0;
  Status status = writeNewTempFile(a->dir, kAppendTempPrefix, kAppendTempSuffix, bytes, &temp);
  if (status.ok()) {
    status = linkAsNextMessage(a, temp, &number);
    // Linked or not, the temporary name has served its purpose; a leftover
    // one is harmless, so its removal does not decide the result.
    removeFile(temp);
  }
  if (status.ok()) a->unsynced = true;
  return status;
}

Status msgCommit(Area* area) {
  MsgArea* a = msgOf(area);
  if (!a->unsynced) return {};
  Status status = syncDirectory(a->dir);
  if (status.ok()) a->unsynced = false;
  return status;
}

// Parts already linked cannot be taken back (another program may have seen
// them), so aborting keeps them and makes them durable if the disk still
// lets us.
void msgAbort(Area* area) {
  MsgArea* a = msgOf(area);
  if (a->unsynced && syncDirectory(a->dir).ok()) a->unsynced = false;
}

void msgClose(Area* area) {
  delete msgOf(area);
  area->impl = nullptr;
}

const AreaFormatOps kMsgFormat = {
    AreaFormat::msgDir, kAreaTypeMsgDir, true, msgOpen, msgLock, msgStage, msgCommit, msgAbort,
    msgClose, msgList, msgRead, msgCheck, msgNotes,
};
