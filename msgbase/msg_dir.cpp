// *.MSG directories: one file per message, numbered by name.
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
#include "msgbase/msg_convert.h"
#include "msgbase/msg_format.h"
#include "msgbase/msg_names.h"
#include "platform/platform.h"

struct MsgDirArea {
  std::string dir;  // resolved directory path
  bool netmail;
  bool unsynced = false;  // names linked since the last directory sync
};

namespace {

std::string inDir(const MsgDirArea* a, const std::string& name) { return a->dir + "/" + name; }

// Links temp to the number after the highest in the directory (never 1); when
// another writer got there first, looks again and moves on.
Status linkAsNextMessage(const MsgDirArea* a, const std::string& temp, uint32_t* number) {
  std::vector<std::string> names;
  Status status = listDirectory(a->dir, &names);
  if (!status.ok()) return status;
  uint64_t next = std::max<uint64_t>(highestMessageNumber(names) + 1, msgfile::kFirstNumber);
  for (int attempt = 0; attempt < 1000; attempt++) {
    if (next > UINT32_MAX)
      return failure(StatusCode::invalid, a->dir, "no message number is left after " + std::to_string(next - 1));
    status = linkNoReplace(temp, inDir(a, messageFileName(uint32_t(next))));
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

// Only a regular file is a message: a FIFO named like one would block the
// reader forever.
// A message is a file of the directory itself: a symbolic link named like
// one (9.msg -> /etc/passwd) is never read as a message.
Status readMessageFile(const std::string& path, std::string* bytes) {
  if (isSymbolicLink(path)) return failure(StatusCode::ioError, path, "a symbolic link, not followed");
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

// Before the first message of a run: leftovers of killed appends go, and a
// directory whose highest number leaves none after it is refused before
// anything is written, naming the file that blocks it.
Status prepareForPosting(const MsgDirArea* a) {
  std::vector<std::string> names;
  Status status = listDirectory(a->dir, &names);
  if (!status.ok()) return status;
  for (const std::string& name : names)
    if (isStaleTemp(a, name)) removeFile(inDir(a, name));  // best effort: it is no message
  if (highestMessageNumber(names) >= UINT32_MAX)
    return failure(StatusCode::invalid, inDir(a, messageFileName(UINT32_MAX)),
                   "the highest message number there is; no number is left after it (renumber the area)");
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

Status msgDirCommit(Area* area) {
  MsgDirArea* a = area->msgDir;
  if (!a->unsynced) return {};
  Status status = syncDirectory(a->dir);
  if (status.ok()) a->unsynced = false;
  return status;
}

Status msgDirClose(Area* area) {
  // After a failure the parts already linked stay; make them durable if the
  // disk still lets us.
  if (area->msgDir->unsynced) syncDirectory(area->msgDir->dir);
  delete area->msgDir;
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
    std::string path = inDir(area->msgDir, name);
    if (!isRegularFile(path) || isSymbolicLink(path)) continue;  // check reports it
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
