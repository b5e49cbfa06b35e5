// *.MSG directories: listing and reading messages, the structural check and
// the notes on leftover temporary files. Reading takes no lock: a message
// appears by one rename, whole.
#include <algorithm>

#include "msgbase/area.h"
#include "msgbase/area_files.h"
#include "msgbase/msg_format.h"
#include "msgbase/msg_names.h"
#include "msgbase/msg_records.h"
#include "platform/platform.h"

namespace {

// The impl pointer is untyped as far as this file is concerned, and the cast checks nothing, so an
// Area passed to the four functions below must be one whose impl holds a MsgArea. They use its dir
// and netmail and change neither.
const MsgArea* msgOf(Area* area) { return static_cast<const MsgArea*>(area->impl); }

// Only a regular file is a message: a FIFO named like one would block the
// reader forever. A message is a file of the directory itself: a symbolic
// link named like one (9.msg -> /etc/passwd) is never read as a message.
Status readMessageFile(const std::string& path, std::string* bytes) {
  if (isSymbolicLink(path)) return failure(StatusCode::ioError, path, "a symbolic link, not followed");
  return readWholeFile(path, bytes, kOpenRegularOnly);
}

// The search runs on past the field, so the position found is compared with the field's end. For
// the subject (offset 72, size 72) a NUL at byte 143 passes and one at 144 does not. When no NUL
// is found, npos is larger than any end and the result is false.
bool fieldTerminated(const std::string& bytes, size_t offset, size_t size) {
  return bytes.find('\0', offset) < offset + size;
}

// Problems of one stored message file, each line starting with its name.
void checkMessageFile(const MsgArea* a, const std::string& name, uint64_t number, std::vector<std::string>* problems) {
  std::string bytes;
  Status read = readMessageFile(inDir(a->dir, name), &bytes);
  if (!read.ok()) {
    problems->push_back(name + ": cannot be read: " + read.reason);
    return;
  }
  // This comes before the high-water exception, so a short 1.msg is reported in echo areas too.
  // The field checks below rely on a whole header being present.
  if (bytes.size() < msgfile::kHeaderSize) {
    problems->push_back(name + ": " + std::to_string(bytes.size()) + " bytes, shorter than the 190-byte header");
    return;
  }
  // In echo areas 1.msg is a scanner's high-water record, often without text.
  if (number == 1 && !a->netmail) return;
  // From here on the checks do not return early, so one file can yield several lines.
  if (!fieldTerminated(bytes, msgfile::kFromName, msgfile::kFromNameSize))
    problems->push_back(name + ": from name is not NUL-terminated");
  if (!fieldTerminated(bytes, msgfile::kToName, msgfile::kToNameSize))
    problems->push_back(name + ": to name is not NUL-terminated");
  if (!fieldTerminated(bytes, msgfile::kSubject, msgfile::kSubjectSize))
    problems->push_back(name + ": subject is not NUL-terminated");
  if (!fieldTerminated(bytes, msgfile::kDateTime, msgfile::kDateTimeSize))
    problems->push_back(name + ": date is not NUL-terminated");
  // A file of exactly 190 bytes has a whole header but no text, and is reported here.
  if (bytes.find('\0', msgfile::kHeaderSize) == std::string::npos)
    problems->push_back(name + ": text has no terminating NUL");
}

}  // namespace

Status msgList(Area* area, std::vector<uint32_t>* numbers) {
  numbers->clear();
  std::vector<std::string> names;
  Status status = listDirectory(msgOf(area)->dir, &names);
  if (!status.ok()) return status;
  for (const std::string& name : names) {
    uint64_t number;
    bool wellFormed;
    // number and wellFormed are set only when the parse succeeds, so the order of the two tests
    // matters. 007.msg parses as 7 but is not well formed and is left out.
    if (!parseMessageFileName(name, &number, &wellFormed) || !wellFormed) continue;
    if (number == 1 && !msgOf(area)->netmail) continue;  // high-water record
    std::string path = inDir(msgOf(area)->dir, name);
    if (!isRegularFile(path) || isSymbolicLink(path)) continue;  // check reports it
    // wellFormed limits the number to 32 bits, so the cast loses nothing.
    numbers->push_back(uint32_t(number));
  }
  std::sort(numbers->begin(), numbers->end());
  // 7.msg and 7.MSG can both exist where names are case-sensitive, and both give 7. unique drops
  // only adjacent repeats, so the sort must come first.
  numbers->erase(std::unique(numbers->begin(), numbers->end()), numbers->end());
  return {};
}

Status msgRead(Area* area, uint32_t number, StoredMessage* out) {
  std::string path = inDir(msgOf(area)->dir, messageFileName(number));
  if (number == 0) return failure(StatusCode::notFound, path, "no message 0");
  std::string bytes;
  Status status = readMessageFile(path, &bytes);
  if (!status.ok()) return status;
  if (!parseStoredMessage(bytes, msgOf(area)->netmail, out))
    return failure(StatusCode::corrupt, path, "shorter than the 190-byte header");
  // parseStoredMessage leaves the number alone, so it is filled in from the request.
  out->number = number;
  out->umsgid = 0;
  return {};
}

std::vector<std::string> msgCheck(Area* area) {
  std::vector<std::string> problems;
  std::vector<std::string> names;
  Status listed = listDirectory(msgOf(area)->dir, &names);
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
  // Sorting by name put 10.msg before 9.msg. Sorting the pairs orders by value, which brings files
  // with the same number together for the comparison below, and equal numbers by name.
  std::sort(messages.begin(), messages.end());
  for (size_t i = 0; i < messages.size(); i++) {
    // With 7.MSG and 7.msg, upper case sorts first, so 7.msg is reported as the second file. Its
    // contents are still checked.
    if (i > 0 && messages[i].first == messages[i - 1].first)
      problems.push_back(messages[i].second + ": second file for message " + std::to_string(messages[i].first) +
                         " (also " + messages[i - 1].second + ")");
    checkMessageFile(msgOf(area), messages[i].second, messages[i].first, &problems);
  }
  return problems;
}

std::vector<std::string> msgNotes(Area* area) {
  std::vector<std::string> names, notes;
  // A failed listing gives no notes; msgCheck is where it is reported.
  if (!listDirectory(msgOf(area)->dir, &names).ok()) return notes;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // An old temporary file can match both tests, so the stale one goes first to give the more
    // specific note.
    if (isStaleTemp(msgOf(area), name))
      notes.push_back(name + " is left over from an interrupted append, older than an hour; the next post removes it");
    else if (isAppendTempName(name))
      notes.push_back(name + " is left over from an interrupted append; it is no message and may be removed");
  }
  return notes;
}
