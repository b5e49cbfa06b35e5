// *.MSG directories: one file per message, numbered by name; opening,
// preparing and staging (the write transaction).
//
// There is no lock convention for these directories, so a new message claims
// its number by linking a finished, durable temporary file to "N.msg": the
// link fails when the name exists, so nothing is overwritten, and the message
// appears whole or not at all. Numbering reads directory entries only.
//
// A post lists the directory once, when it starts: the highest number and
// the leftovers of killed appends come from that one listing (a name taken
// meanwhile by another writer makes the link fail, and only then is the
// directory listed again). Staging writes each part to a temporary file of
// its own; the commit makes all of them durable with one sync of the file
// system (a fsync per part costs a journal commit each), then links them to
// their numbers in order and syncs the directory once, which makes every new
// name durable. A part that cannot be written stops the post before anything
// is linked; a link that fails stops it there, and the parts already linked
// stay, since another program may have seen them.
#include <algorithm>

#include "msgbase/area.h"
#include "msgbase/area_files.h"
#include "msgbase/msg_format.h"
#include "msgbase/msg_names.h"
#include "msgbase/msg_records.h"
#include "platform/platform.h"

namespace {

MsgArea* msgOf(Area* area) { return static_cast<MsgArea*>(area->impl); }

// Links temp to the next free number (never 1); when another writer got
// there first, lists the directory again and moves on past its numbers.
Status linkAsNextMessage(MsgArea* a, const std::string& temp) {
  NameClaim claim;
  for (;;) {
    if (a->next > UINT32_MAX)
      return failure(StatusCode::invalid, a->dir, "no message number is left after " + std::to_string(a->next - 1));
    if (!tryNextName(&claim, linkNoReplace(temp, inDir(a->dir, messageFileName(uint32_t(a->next)))))) break;
    std::vector<std::string> names;
    Status listed = listDirectory(a->dir, &names);
    if (!listed.ok()) return listed;
    a->next = std::max<uint64_t>(a->next + 1, highestMessageNumber(names) + 1);
  }
  Status status = claimResult(claim, a->dir, "message number");
  if (status.ok()) {
    a->next++;
    a->unsynced = true;
  }
  return status;
}

// The temporary names of the staged parts go: a linked part lives on under
// its number, an unlinked one is no message. Best effort: a leftover is
// harmless and removed by a later post.
void removeStaged(MsgArea* a) {
  for (const std::string& temp : a->staged) (void)removeFile(temp);
  a->staged.clear();
}

// Before the first message of a run, from the post's one listing: leftovers
// of killed appends go, the first new number is taken, and a directory whose
// highest number leaves none after it is refused before anything is written,
// naming the file that blocks it.
Status prepareForPosting(MsgArea* a) {
  if (a->prepared) return {};
  std::vector<std::string> names;
  Status status = listDirectory(a->dir, &names);
  if (!status.ok()) return status;
  for (const std::string& name : names)
    if (isStaleTemp(a, name)) (void)removeFile(inDir(a->dir, name));  // best effort: it is no message
  uint64_t highest = highestMessageNumber(names);
  if (highest >= UINT32_MAX)
    return failure(StatusCode::invalid, inDir(a->dir, messageFileName(UINT32_MAX)),
                   "the highest message number there is; no number is left after it (renumber the area)");
  // Opened before any part is written, so that the sync reports every
  // write-back failure from here on.
  status = openFileSystemHandle(a->dir, &a->fileSystem);
  if (!status.ok()) return status;
  a->next = std::max<uint64_t>(highest + 1, msgfile::kFirstNumber);
  a->prepared = true;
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
  Status status = prepareForPosting(a);
  if (!status.ok()) return status;
  std::string bytes = buildStoredMessage(message.header, message.control, message.text, a->netmail);
  std::string temp;
  status = writeNewTempFile(a->dir, kAppendTempPrefix, kAppendTempSuffix, bytes, &temp, TempSync::later);
  if (status.ok()) a->staged.push_back(temp);
  return status;
}

Status msgCommit(Area* area) {
  MsgArea* a = msgOf(area);
  Status status;
  if (!a->staged.empty()) {
    // Every part whole on disk before the first gets its number.
    status = syncFileSystem(a->fileSystem);
    for (size_t i = 0; status.ok() && i < a->staged.size(); i++) status = linkAsNextMessage(a, a->staged[i]);
    removeStaged(a);
  }
  if (a->unsynced) {
    Status synced = syncDirectory(a->dir);
    if (synced.ok()) a->unsynced = false;
    if (status.ok()) status = synced;
  }
  return status;
}

// Parts not yet linked go. Parts already linked cannot be taken back
// (another program may have seen them), so aborting keeps them and makes
// them durable if the disk still lets us.
void msgAbort(Area* area) {
  MsgArea* a = msgOf(area);
  removeStaged(a);
  if (a->unsynced && syncDirectory(a->dir).ok()) a->unsynced = false;
}

void msgClose(Area* area) {
  MsgArea* a = msgOf(area);
  removeStaged(a);  // a post never committed links nothing
  (void)closeFile(&a->fileSystem);  // a handle for syncfs only, never written through
  delete a;
  area->impl = nullptr;
}

const AreaFormatOps kMsgFormat = {
    AreaFormat::msgDir, kAreaTypeMsgDir, true, msgOpen, msgLock, msgStage, msgCommit, msgAbort,
    msgClose, msgList, msgRead, msgCheck, msgNotes,
};
