// *.MSG directories: one file per message, numbered by name; opening,
// preparing and staging (the write transaction).
//
// There is no lock convention for these directories, so a new message claims
// its number by renaming a finished, durable temporary file to "N.msg"
// without replacing: the rename fails when the name exists, so nothing is
// overwritten, and the message appears whole or not at all. Numbering reads
// directory entries only.
//
// A post opens and lists the directory once, when it starts: the highest
// number and the leftovers of killed appends come from that one listing (a
// name taken meanwhile by another writer makes the rename fail, and only then
// is the directory listed again). Every name of the post is made by name in
// the directory held open, so no part looks the directory's path up again.
// Staging writes each part to a temporary file of its own; the commit makes
// all of them durable with one sync of the file system (a fsync per part
// costs a journal commit each), then renames them to their numbers in order
// and syncs the directory once, which makes every new name durable. A part
// that cannot be written stops the post before anything is numbered; a
// rename that fails stops it there, and the parts already numbered stay,
// since another program may have seen them.
#include <algorithm>

#include "msgbase/area.h"
#include "msgbase/area_files.h"
#include "msgbase/msg_format.h"
#include "msgbase/msg_names.h"
#include "msgbase/msg_records.h"
#include "platform/platform.h"

namespace {

MsgArea* msgOf(Area* area) { return static_cast<MsgArea*>(area->impl); }

// One pass over the directory's entries, none of them kept (a directory may
// hold a hundred thousand): the highest number any name carries and, when
// temps is given, the names of append temporary files.
Status scanDirectory(MsgArea* a, uint64_t* highest, std::vector<std::string>* temps) {
  *highest = 0;
  DirectoryListing* listing;
  Status status = openListing(a->directory, &listing);
  if (!status.ok()) return status;
  std::string name;
  while (nextListedName(listing, &name)) {
    *highest = std::max(*highest, numberingValue(name));
    if (temps && isAppendTempName(name)) temps->push_back(name);
  }
  return closeListing(listing);
}

// Renames the staged file `temp` to the next free number (never 1); when
// another writer got there first, lists the directory again and moves on
// past its numbers.
Status numberStagedFile(MsgArea* a, const std::string& temp) {
  NameClaim claim;
  for (;;) {
    if (a->next > UINT32_MAX)
      return failure(StatusCode::invalid, a->dir, "no message number is left after " + std::to_string(a->next - 1));
    if (!tryNextName(&claim, renameNoReplaceIn(a->directory, temp, messageFileName(uint32_t(a->next))))) break;
    uint64_t highest;
    Status listed = scanDirectory(a, &highest, nullptr);
    if (!listed.ok()) return listed;
    a->next = std::max<uint64_t>(a->next + 1, highest + 1);
  }
  Status status = claimResult(claim, a->dir, "message number");
  if (status.ok()) {
    a->next++;
    a->unsynced = true;
  }
  return status;
}

// The staged files not numbered go: they are no message. Best effort: a
// leftover is harmless and removed by a later post.
void removeStaged(MsgArea* a) {
  for (const std::string& temp : a->staged) (void)removeFileIn(a->directory, temp);
  a->staged.clear();
}

// Before the first message of a run, from the post's one listing: leftovers
// of killed appends go, the first new number is taken, and a directory whose
// highest number leaves none after it is refused before anything is written,
// naming the file that blocks it.
Status prepareForPosting(MsgArea* a) {
  if (a->prepared) return {};
  // Opened before any part is written, so that the sync reports every
  // write-back failure from here on.
  Status status = a->directory.isOpen() ? Status{} : openDirectoryHandle(a->dir, &a->directory);
  if (!status.ok()) return status;
  uint64_t highest;
  std::vector<std::string> temps;
  status = scanDirectory(a, &highest, &temps);
  if (!status.ok()) return status;
  for (const std::string& name : temps)
    if (isStaleTemp(a, name)) (void)removeFileIn(a->directory, name);  // best effort: it is no message
  if (highest >= UINT32_MAX)
    return failure(StatusCode::invalid, inDir(a->dir, messageFileName(UINT32_MAX)),
                   "the highest message number there is; no number is left after it (renumber the area)");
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
  File file;
  std::string temp;
  status = createNewTempFileIn(a->directory, kAppendTempPrefix, kAppendTempSuffix, &file, &temp);
  if (!status.ok()) return status;
  // Not synced here: the commit makes every part durable with one sync.
  status = writeAt(file, bytes.data(), bytes.size(), 0);
  Status closed = closeFile(&file);
  if (status.ok()) status = closed;
  if (status.ok())
    a->staged.push_back(temp);
  else
    (void)removeFileIn(a->directory, temp);  // best effort: status says why the part failed
  return status;
}

Status msgCommit(Area* area) {
  MsgArea* a = msgOf(area);
  Status status;
  if (!a->staged.empty()) {
    // Every part whole on disk before the first gets its number.
    status = syncFileSystem(a->directory);
    size_t numbered = 0;
    while (status.ok() && numbered < a->staged.size()) {
      status = numberStagedFile(a, a->staged[numbered]);
      if (status.ok()) numbered++;
    }
    a->staged.erase(a->staged.begin(), a->staged.begin() + long(numbered));  // they live on as messages
    removeStaged(a);
  }
  if (a->unsynced) {
    Status synced = syncOpenDirectory(a->directory);
    if (synced.ok()) a->unsynced = false;
    // Every part has its name and is read by others already: the post is
    // stored, and posting it again would post it twice.
    if (status.ok() && !synced.ok())
      status = failure(StatusCode::followUpFailed, synced.reason,
                       "the messages are stored, but their names could not be made durable (directory sync)");
  }
  return status;
}

// Parts not yet numbered go. Parts already numbered cannot be taken back
// (another program may have seen them), so aborting keeps them and makes
// them durable if the disk still lets us.
void msgAbort(Area* area) {
  MsgArea* a = msgOf(area);
  removeStaged(a);
  if (a->unsynced && syncOpenDirectory(a->directory).ok()) a->unsynced = false;
}

void msgClose(Area* area) {
  MsgArea* a = msgOf(area);
  removeStaged(a);                 // a post never committed numbers nothing
  (void)closeFile(&a->directory);  // read and renamed in, never written through
  delete a;
  area->impl = nullptr;
}

constexpr const char* kMsgExtensions[] = {msgfile::kExtension};

const AreaFormatOps kMsgFormat = {
    .info =
        {
            .id = AreaFormat::msgDir,
            .prefix = '\0',
            .pathIsBase = false,
            .extensions = kMsgExtensions,
            .originSuffix = "/ORIGIN",
            .firstNumber = msgfile::kFirstNumber,
            .needsPacketSetup = false,
            .typeCode = kAreaTypeMsgDir,
            .takesEchomailFlag = true,
        },
    .open = msgOpen,
    .lock = msgLock,
    .stage = msgStage,
    .commit = msgCommit,
    .abort = msgAbort,
    .close = msgClose,
    .list = msgList,
    .read = msgRead,
    .check = msgCheck,
    .notes = msgNotes,
    .repair = msgRepair,
    .pending = nullptr,
};
