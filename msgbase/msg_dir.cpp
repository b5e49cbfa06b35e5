// *.MSG directories: one file per message, numbered by name.
//
// There is no lock convention for these directories, so a new message claims
// its number by linking a finished, durable temporary file to "N.msg": the
// link fails when the name exists, so nothing is overwritten, and the message
// appears whole or not at all. Numbering reads directory entries only.
//
// A post lists the directory once, when it starts: the highest number and
// the leftovers of killed appends come from that one listing (a name taken
// meanwhile by another writer makes the link fail, and only then is the
// directory listed again). Each part is written to a temporary file of its
// own; the commit makes all of them durable with one sync of the file system
// (a fsync per part costs a journal commit each), then links them to their
// numbers in order and syncs the directory once, which makes every new name
// durable. A part that cannot be written stops the post before anything is
// linked; a link that fails stops it there, and the parts already linked
// stay, since another program may have seen them.
#include <algorithm>

#include "msgbase/area.h"
#include "msgbase/msg_convert.h"
#include "msgbase/msg_format.h"
#include "msgbase/msg_names.h"
#include "platform/platform.h"

struct MsgDirArea {
  std::string dir;  // resolved directory path
  bool netmail;
  bool prepared = false;            // the post's one listing is done
  uint64_t next = 0;                // the number the next part is linked to
  File fileSystem;                  // for the one sync of every part
  std::vector<std::string> staged;  // temporary files of the parts, in order
  bool unsynced = false;            // names linked since the last directory sync
};

namespace {

std::string inDir(const MsgDirArea* a, const std::string& name) { return a->dir + "/" + name; }

// Links temp to the next free number (never 1); when another writer got
// there first, lists the directory again and moves on past its numbers.
Status linkAsNextMessage(MsgDirArea* a, const std::string& temp) {
  for (int attempt = 0; attempt < 1000; attempt++) {
    if (a->next > UINT32_MAX)
      return failure(StatusCode::invalid, a->dir, "no message number is left after " + std::to_string(a->next - 1));
    Status status = linkNoReplace(temp, inDir(a, messageFileName(uint32_t(a->next))));
    if (status.ok()) {
      a->next++;
      a->unsynced = true;
      return {};
    }
    if (status.code != StatusCode::exists) return status;
    std::vector<std::string> names;
    status = listDirectory(a->dir, &names);
    if (!status.ok()) return status;
    a->next = std::max<uint64_t>(a->next + 1, highestMessageNumber(names) + 1);
  }
  return failure(StatusCode::busy, a->dir, "no free message number after 1000 tries");
}

// The temporary names of the staged parts go: a linked part lives on under
// its number, an unlinked one is no message. Best effort: a leftover is
// harmless and removed by a later post.
void removeStaged(MsgDirArea* a) {
  for (const std::string& temp : a->staged) removeFile(temp);
  a->staged.clear();
}

// Only a regular file is a message: a FIFO named like one would block the
// reader forever.
Status readMessageFile(const std::string& path, std::string* bytes) {
  return readWholeFile(path, bytes, kOpenRegularOnly);
}

bool fieldTerminated(const std::string& bytes, size_t offset, size_t size) {
  return bytes.find('\0', offset) < offset + size;
}

// Problems of one stored message file, each line starting with its name.
void checkMessageFile(const MsgDirArea* a, const std::string& name, uint64_t number,
                      std::vector<std::string>* problems) {
  std::string bytes;
  Status read = readMessageFile(inDir(a, name), &bytes);
  if (!read.ok()) {
    problems->push_back(name + ": cannot be read: " + read.reason);
    return;
  }
  if (bytes.size() < msgfile::kHeaderSize) {
    problems->push_back(name + ": " + std::to_string(bytes.size()) +
                        " bytes, shorter than the 190-byte header");
    return;
  }
  // In echo areas 1.msg is a scanner's high-water record, often without text.
  if (number == 1 && !a->netmail) return;
  if (!fieldTerminated(bytes, msgfile::kFromName, msgfile::kFromNameSize))
    problems->push_back(name + ": from name is not NUL-terminated");
  if (!fieldTerminated(bytes, msgfile::kToName, msgfile::kToNameSize))
    problems->push_back(name + ": to name is not NUL-terminated");
  if (!fieldTerminated(bytes, msgfile::kSubject, msgfile::kSubjectSize))
    problems->push_back(name + ": subject is not NUL-terminated");
  if (!fieldTerminated(bytes, msgfile::kDateTime, msgfile::kDateTimeSize))
    problems->push_back(name + ": date is not NUL-terminated");
  if (bytes.find('\0', msgfile::kHeaderSize) == std::string::npos)
    problems->push_back(name + ": text has no terminating NUL");
}

// A temporary file older than this is left over from a killed append: a live
// writer holds its file for the moment of one write, sync and link.
constexpr time_t kStaleTempSeconds = 3600;

bool isStaleTemp(const MsgDirArea* a, const std::string& name) {
  time_t modified;
  return isAppendTempName(name) && regularFileModified(inDir(a, name), &modified).ok() &&
         clockNow() - modified > kStaleTempSeconds;
}

// Before the first message of a run, from the post's one listing: leftovers
// of killed appends go, the first new number is taken, and a directory whose
// highest number leaves none after it is refused before anything is written,
// naming the file that blocks it.
Status prepareForPosting(MsgDirArea* a) {
  if (a->prepared) return {};
  std::vector<std::string> names;
  Status status = listDirectory(a->dir, &names);
  if (!status.ok()) return status;
  for (const std::string& name : names)
    if (isStaleTemp(a, name)) removeFile(inDir(a, name));  // best effort: it is no message
  uint64_t highest = highestMessageNumber(names);
  if (highest >= UINT32_MAX)
    return failure(StatusCode::invalid, inDir(a, messageFileName(UINT32_MAX)),
                   "the highest message number there is; no number is left after it (renumber the area)");
  // Opened before any part is written, so the sync reports every write-back
  // failure that happens from here on.
  status = openFileSystemHandle(a->dir, &a->fileSystem);
  if (!status.ok()) return status;
  a->next = std::max<uint64_t>(highest + 1, msgfile::kFirstNumber);
  a->prepared = true;
  return {};
}

}  // namespace

Status msgDirOpen(Area* area, int mode) {
  std::string path = nativePath(area->path);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return failure(StatusCode::notFound, "(empty path)", "no directory named");
  if (!isDirectory(path)) {
    if (pathExists(path)) return failure(StatusCode::invalid, path, "not a directory");
    if (mode != kAreaCreate) return failure(StatusCode::notFound, path, "No such directory");
    Status made = makeDirectory(path);
    if (made.ok()) made = syncDirectory(parentDirectory(path));
    if (!made.ok()) return made;
  }
  MsgDirArea* a = new MsgDirArea;
  a->dir = resolvePath(path);
  a->netmail = (area->typeCode & kAreaTypeEchomail) == 0;
  area->msgDir = a;
  return {};
}

Status msgDirLock(Area* area, int) {
  // Numbers are claimed by exclusive links; there is nothing to lock.
  return prepareForPosting(area->msgDir);
}

Status msgDirAppend(Area* area, const Message& message) {
  MsgDirArea* a = area->msgDir;
  Status status = prepareForPosting(a);
  if (!status.ok()) return status;
  std::string bytes = buildStoredMessage(message.header, message.control, message.text, a->netmail);
  std::string temp;
  status = writeNewTempFile(a->dir, kAppendTempPrefix, kAppendTempSuffix, bytes, &temp, TempSync::later);
  if (status.ok()) a->staged.push_back(temp);
  return status;
}

Status msgDirCommit(Area* area) {
  MsgDirArea* a = area->msgDir;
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

Status msgDirClose(Area* area) {
  MsgDirArea* a = area->msgDir;
  removeStaged(a);  // a post stopped before its commit links nothing
  // After a failure the parts already linked stay; make them durable if the
  // disk still lets us.
  if (a->unsynced) syncDirectory(a->dir);
  closeFile(&a->fileSystem);
  delete a;
  area->msgDir = nullptr;
  return {};
}

Status msgDirList(Area* area, std::vector<uint32_t>* numbers) {
  numbers->clear();
  std::vector<std::string> names;
  Status status = listDirectory(area->msgDir->dir, &names);
  if (!status.ok()) return status;
  for (const std::string& name : names) {
    uint64_t number;
    bool wellFormed;
    if (!parseMessageFileName(name, &number, &wellFormed) || !wellFormed) continue;
    if (number == 1 && !area->msgDir->netmail) continue;  // high-water record
    if (!isRegularFile(inDir(area->msgDir, name))) continue;  // check reports it
    numbers->push_back(uint32_t(number));
  }
  std::sort(numbers->begin(), numbers->end());
  numbers->erase(std::unique(numbers->begin(), numbers->end()), numbers->end());
  return {};
}

Status msgDirRead(Area* area, uint32_t number, StoredMessage* out) {
  std::string path = inDir(area->msgDir, messageFileName(number));
  if (number == 0) return failure(StatusCode::notFound, path, "no message 0");
  std::string bytes;
  Status status = readMessageFile(path, &bytes);
  if (!status.ok()) return status;
  if (!parseStoredMessage(bytes, area->msgDir->netmail, out))
    return failure(StatusCode::corrupt, path, "shorter than the 190-byte header");
  out->number = number;
  out->umsgid = 0;
  return {};
}

std::vector<std::string> msgDirCheck(Area* area) {
  std::vector<std::string> problems;
  std::vector<std::string> names;
  Status listed = listDirectory(area->msgDir->dir, &names);
  if (!listed.ok()) {
    problems.push_back("cannot list the directory: " + listed.reason);
    return problems;
  }
  std::sort(names.begin(), names.end());
  std::vector<std::pair<uint64_t, std::string>> messages;
  for (const std::string& name : names) {
    uint64_t number;
    bool wellFormed;
    if (!parseMessageFileName(name, &number, &wellFormed)) continue;
    if (!wellFormed) {
      problems.push_back(name + ": not a message file name (number 1 to 4294967295, no leading zeros)");
      continue;
    }
    messages.push_back({number, name});
  }
  std::sort(messages.begin(), messages.end());
  for (size_t i = 0; i < messages.size(); i++) {
    if (i > 0 && messages[i].first == messages[i - 1].first)
      problems.push_back(messages[i].second + ": second file for message " +
                         std::to_string(messages[i].first) + " (also " + messages[i - 1].second + ")");
    checkMessageFile(area->msgDir, messages[i].second, messages[i].first, &problems);
  }
  return problems;
}

std::vector<std::string> msgDirNotes(Area* area) {
  std::vector<std::string> names, notes;
  if (!listDirectory(area->msgDir->dir, &names).ok()) return notes;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (isStaleTemp(area->msgDir, name))
      notes.push_back(name + " is left over from an interrupted append, older than an hour; the next post removes it");
    else if (isAppendTempName(name))
      notes.push_back(name + " is left over from an interrupted append; it is no message and may be removed");
  }
  return notes;
}
