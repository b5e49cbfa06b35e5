// *.MSG directories: one file per message, numbered by name.
//
// There is no lock convention for these directories, so a new message claims
// its number by linking a finished, synced temporary file to "N.msg": the
// link fails when the name exists, so nothing is overwritten, and the message
// appears whole or not at all. Numbering reads directory entries only.
#include "msgbase/msg_dir.h"

#include <algorithm>
#include <cerrno>

#include "msgbase/msg_convert.h"
#include "msgbase/msg_format.h"
#include "msgbase/msg_names.h"
#include "platform/platform.h"

struct MsgDirArea {
  std::string dir;  // resolved directory path
  bool netmail;
  bool appendFailed = false;
};

namespace {

std::string inDir(const MsgDirArea* a, const std::string& name) { return a->dir + "/" + name; }

// Writes the message under a fresh temporary name and syncs it. On failure
// nothing is left behind (unless the removal itself fails).
bool writeTempFile(const MsgDirArea* a, const std::string& bytes, std::string* temp) {
  int fd = -1;
  // Start somewhere in a wide range so concurrent writers rarely meet.
  uint64_t seq = millisecondsSinceEpoch() % 1000000;
  for (int attempt = 0; fd < 0; attempt++, seq++) {
    *temp = inDir(a, appendTempName(seq));
    fd = openFile(*temp, openWrite | openCreate | openExclusive);
    if (fd < 0 && (errno != EEXIST || attempt > 1000)) return false;
  }
  bool ok = writeAt(fd, bytes.data(), bytes.size(), 0) && syncFile(fd);
  ok = closeFile(fd) && ok;
  if (!ok) removeFile(*temp);
  return ok;
}

// Links temp to the number after the highest in the directory (never 1); when
// another writer got there first, looks again and moves on.
bool linkAsNextMessage(const MsgDirArea* a, const std::string& temp, uint32_t* number) {
  std::vector<std::string> names;
  if (!listDirectory(a->dir, &names)) return false;
  uint64_t next = std::max<uint64_t>(highestMessageNumber(names) + 1, msgfmt::firstNumber);
  for (int attempt = 0; attempt < 1000; attempt++) {
    if (next > UINT32_MAX) {
      errno = EOVERFLOW;
      return false;
    }
    if (linkNoReplace(temp, inDir(a, messageFileName(uint32_t(next))))) {
      *number = uint32_t(next);
      return true;
    }
    if (errno != EEXIST || !listDirectory(a->dir, &names)) return false;
    next = std::max<uint64_t>(next + 1, highestMessageNumber(names) + 1);
  }
  return false;
}

bool readWholeFile(const std::string& path, std::string* bytes) {
  int fd = openFile(path, openRead);
  if (fd < 0) return false;
  int64_t size = fileSize(fd);
  bool ok = size >= 0;
  if (ok) {
    bytes->assign(size_t(size), '\0');
    ok = size == 0 || readAt(fd, bytes->data(), bytes->size(), 0);
  }
  closeFile(fd);
  return ok;
}

bool fieldTerminated(const std::string& bytes, size_t offset, size_t size) {
  return bytes.find('\0', offset) < offset + size;
}

// Problems of one stored message file, each line starting with its name.
void checkMessageFile(const MsgDirArea* a, const std::string& name, uint64_t number,
                      std::vector<std::string>* problems) {
  std::string bytes;
  if (!readWholeFile(inDir(a, name), &bytes)) {
    problems->push_back(name + ": cannot be read: " + lastErrorText());
    return;
  }
  if (bytes.size() < msgfmt::headerSize) {
    problems->push_back(name + ": " + std::to_string(bytes.size()) +
                        " bytes, shorter than the 190-byte header");
    return;
  }
  // In echo areas 1.msg is a scanner's high-water record, often without text.
  if (number == 1 && !a->netmail) return;
  if (!fieldTerminated(bytes, msgfmt::fromName, msgfmt::fromNameSize))
    problems->push_back(name + ": from name is not NUL-terminated");
  if (!fieldTerminated(bytes, msgfmt::toName, msgfmt::toNameSize))
    problems->push_back(name + ": to name is not NUL-terminated");
  if (!fieldTerminated(bytes, msgfmt::subject, msgfmt::subjectSize))
    problems->push_back(name + ": subject is not NUL-terminated");
  if (!fieldTerminated(bytes, msgfmt::dateTime, msgfmt::dateTimeSize))
    problems->push_back(name + ": date is not NUL-terminated");
  if (bytes.find('\0', msgfmt::headerSize) == std::string::npos)
    problems->push_back(name + ": text has no terminating NUL");
}

}  // namespace

bool msgDirOpen(Area* area, int mode) {
  std::string path = nativePath(area->path);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return false;
  if (!isDirectory(path)) {
    if (mode != areaCreate || pathExists(path)) return false;
    if (!makeDirectory(path) || !syncDirectory(parentDirectory(path))) return false;
  }
  MsgDirArea* a = new MsgDirArea;
  a->dir = resolvePath(path);
  a->netmail = (area->typeCode & areaTypeEchomail) == 0;
  area->msgDir = a;
  return true;
}

AreaLock msgDirLock(Area*, int) {
  // Numbers are claimed by exclusive links; there is nothing to lock.
  return AreaLock::locked;
}

bool msgDirAppend(Area* area, const Message& message) {
  MsgDirArea* a = area->msgDir;
  std::string bytes = buildStoredMessage(message.header, message.control, message.text, a->netmail);
  std::string temp;
  uint32_t number = 0;
  bool stored = writeTempFile(a, bytes, &temp);
  if (stored) {
    stored = linkAsNextMessage(a, temp, &number);
    // Linked or not, the temporary name has served its purpose; a leftover
    // one is harmless, so its removal does not decide the result.
    removeFile(temp);
  }
  if (stored && !syncDirectory(a->dir)) {
    // Not known to be durable: take it back so failure means "not there".
    removeFile(inDir(a, messageFileName(number)));
    stored = false;
  }
  if (!stored) a->appendFailed = true;
  return stored;
}

bool msgDirClose(Area* area) {
  // Every append synced its file and the directory before it returned.
  bool ok = !area->msgDir->appendFailed;
  delete area->msgDir;
  area->msgDir = nullptr;
  return ok;
}

bool msgDirList(Area* area, std::vector<uint32_t>* numbers) {
  numbers->clear();
  std::vector<std::string> names;
  if (!listDirectory(area->msgDir->dir, &names)) return false;
  for (const std::string& name : names) {
    uint64_t number;
    bool wellFormed;
    if (!parseMessageFileName(name, &number, &wellFormed) || !wellFormed) continue;
    if (number == 1 && !area->msgDir->netmail) continue;  // high-water record
    numbers->push_back(uint32_t(number));
  }
  std::sort(numbers->begin(), numbers->end());
  numbers->erase(std::unique(numbers->begin(), numbers->end()), numbers->end());
  return true;
}

bool msgDirRead(Area* area, uint32_t number, StoredMessage* out) {
  if (number == 0) return false;
  std::string bytes;
  if (!readWholeFile(inDir(area->msgDir, messageFileName(number)), &bytes)) return false;
  if (!parseStoredMessage(bytes, area->msgDir->netmail, out)) return false;
  out->number = number;
  out->umsgid = 0;
  return true;
}

std::vector<std::string> msgDirCheck(Area* area) {
  std::vector<std::string> problems;
  std::vector<std::string> names;
  if (!listDirectory(area->msgDir->dir, &names)) {
    problems.push_back("cannot list the directory: " + lastErrorText());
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

std::vector<std::string> msgDirLeftovers(Area* area) {
  std::vector<std::string> names, leftovers;
  if (area->format != AreaFormat::msgDir || !listDirectory(area->msgDir->dir, &names)) return leftovers;
  for (const std::string& name : names)
    if (isAppendTempName(name)) leftovers.push_back(name);
  std::sort(leftovers.begin(), leftovers.end());
  return leftovers;
}
