// The area table: echo tags and the areas they name, from the configuration's
// EchoArea: and NetmailArea: lines and from a tosser's own area list.
#include <cstring>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

constexpr int kListLineRoom = 1024;
constexpr const char* kUnclosedQuote = "a double quote is not closed";

// One line however long (a hub's AREAS.BBS lists its links on the area's
// line): the pieces readTextLine returns, up to the LF. The count of
// characters read, 0 at the end, -1 on a read error.
int readWholeLine(TextFile* file, std::string* line) {
  line->clear();
  char piece[kListLineRoom];
  int got = 0;
  while ((got = readTextLine(file, piece, kListLineRoom)) > 0) {
    line->append(piece, size_t(got));
    if (line->back() == '\n') break;
  }
  return got < 0 ? -1 : int(line->size());
}

std::string placeOf(const std::string& file, int line) { return file + ":" + std::to_string(line); }

// Words parted by blanks and tabs; a word in double quotes may hold blanks
// (crashmail writes its paths so). unclosed tells of a quote left open.
std::vector<std::string> splitWords(const std::string& text, bool* unclosed) {
  *unclosed = false;
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) i++;
    if (i >= text.size()) break;
    std::string word;
    if (text[i] == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos) {
        *unclosed = true;
        end = text.size();
      }
      word = text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
        word += text[i++];
    }
    words.push_back(word);
  }
  return words;
}

AreaTableEntry* entryOfTag(AreaTable* table, const std::string& tag) {
  for (AreaTableEntry& entry : table->entries)
    if (equalsIgnoringCase(entry.tag, tag)) return &entry;
  return nullptr;
}

Status badLine(const std::string& file, int line, const std::string& why) {
  return failure(StatusCode::invalid, placeOf(file, line), why);
}

// Adds entry unless its tag is taken: a configuration line replaces a list's
// entry, a list never replaces a configuration line (nor is that an error),
// and anything else given twice is.
Status addEntry(AreaTable* table, AreaTableEntry entry) {
  if (!isValidEchoTag(entry.tag))
    return badLine(entry.file, entry.line,
                   "\"" + entry.tag +
                       "\" is no echo tag (1 to 71 printable ASCII characters, no blank, \":\", "
                       "\"/\" or \"\\\")");
  if (entry.areaText.empty() || entry.spec.path.empty())
    return badLine(entry.file, entry.line, "no area given for " + entry.tag);
  // A tosser keeps a netmail area for each of its addresses; only two
  // NetmailArea: lines leave the default in doubt.
  if (entry.netmail && !entry.fromList) {
    const AreaTableEntry* netmail = findNetmailArea(*table);
    if (netmail && !netmail->fromList)
      return badLine(entry.file, entry.line,
                     "a second netmail area (the first at " + placeOf(netmail->file, netmail->line) + ")");
  }
  AreaTableEntry* known = entryOfTag(table, entry.tag);
  if (known && known->fromList && !entry.fromList) {
    table->notes.push_back(placeOf(known->file, known->line) + ": " + known->tag + " is taken from " +
                           placeOf(entry.file, entry.line) + " instead");
    *known = entry;
    return {};
  }
  if (known && !known->fromList && entry.fromList) {
    table->notes.push_back(placeOf(entry.file, entry.line) + ": " + entry.tag + " is taken from " +
                           placeOf(known->file, known->line) + " instead");
    return {};
  }
  if (known)
    return badLine(entry.file, entry.line,
                   "echo tag " + entry.tag + " given twice (first at " + placeOf(known->file, known->line) + ")");
  table->entries.push_back(entry);
  return {};
}

AreaTableEntry makeEntry(const std::string& tag, const std::string& areaText, bool netmail, const std::string& file,
                         int line, bool fromList) {
  AreaTableEntry entry;
  entry.tag = tag;
  entry.areaText = areaText;
  entry.spec = parseAreaSpec(areaText);
  while (!entry.spec.format->pathIsBase && entry.spec.path.size() > 1 &&
         (entry.spec.path.back() == '/' || entry.spec.path.back() == '\\'))
    entry.spec.path.pop_back();
  entry.netmail = netmail;
  entry.file = file;
  entry.line = line;
  entry.fromList = fromList;
  return entry;
}

// A list path is read from the folder of the file that names it, unless absolute.
std::string besideFile(const std::string& path, const std::string& file) {
  if (path.empty() || path[0] == '/' || file.find('/') == std::string::npos) return path;
  return parentDirectory(file) + "/" + path;
}

// A path written as -M takes it for the format: its mark before it.
std::string markedPath(AreaFormat id, const std::string& path) {
  for (const AreaFormatInfo* format : areaFormats())
    if (format->id == id && format->prefix != '\0') return std::string(1, format->prefix) + path;
  return path;
}

// The keywords that start an area in crashmail's configuration; LOCALAREA
// is an echo area crashmail neither tosses nor scans, posted to all the same.
bool isCrashmailAreaKeyword(const std::string& word) {
  return equalsIgnoringCase(word, "AREA") || equalsIgnoringCase(word, "LOCALAREA") ||
         equalsIgnoringCase(word, "NETMAIL");
}

// crashmail: "AREA TAG AKA TYPE PATH" and "NETMAIL TAG AKA TYPE PATH"; an
// area without TYPE and PATH is passed through, not stored.
Status addCrashmailLine(AreaTable* table, const std::vector<std::string>& words, const std::string& file, int line) {
  if (!isCrashmailAreaKeyword(words[0])) return {};
  bool netmail = equalsIgnoringCase(words[0], "NETMAIL");
  std::string tag = words.size() > 1 ? words[1] : "";
  std::string where = placeOf(file, line) + ": " + tag;
  if (words.size() < 5) {
    table->notes.push_back(where + ": no message base (passed through); skipped");
    return {};
  }
  const std::string& type = words[3];
  const std::string& path = words[4];
  if (path.find('%') != std::string::npos) {
    table->notes.push_back(where + ": a pattern for new areas, not an area; skipped");
    return {};
  }
  std::string areaText;
  if (equalsIgnoringCase(type, "MSG"))
    areaText = markedPath(AreaFormat::msgDir, path);
  else if (equalsIgnoringCase(type, "JAM"))
    areaText = markedPath(AreaFormat::jam, path);
  else {
    table->notes.push_back(where + ": format " + type + " is not one quillox writes; skipped");
    return {};
  }
  return addEntry(table, makeEntry(tag, areaText, netmail, file, line, true));
}

// AREAS.BBS: the first line names the system; then "PATH TAG [links...]".
// A path starting with "#" is passed through (no base); "$" and "!" name a
// Squish or JAM base as -M takes them.
Status addAreasBbsLine(AreaTable* table, const std::vector<std::string>& words, const std::string& file, int line) {
  if (words.size() < 2) return badLine(file, line, "an AREAS.BBS line is PATH TAG [links...]");
  if (words[0][0] == '#') {
    table->notes.push_back(placeOf(file, line) + ": " + words[1] + ": no message base (passed through); skipped");
    return {};
  }
  return addEntry(table, makeEntry(words[1], words[0], false, file, line, true));
}

}  // namespace

bool isValidEchoTag(const std::string& tag) {
  if (tag.empty() || tag.size() > size_t(kEchoTagLimit)) return false;
  for (char c : tag) {
    unsigned char u = uint8_t(c);
    if (u <= ' ' || u >= 0x7F || c == ':' || c == '/' || c == '\\') return false;
  }
  return true;
}

Status addEchoAreaLine(AreaTable* table, const std::string& value, const std::string& file, int line) {
  bool unclosed = false;
  std::vector<std::string> words = splitWords(value, &unclosed);
  if (unclosed) return badLine(file, line, kUnclosedQuote);
  if (words.size() != 2)
    return badLine(file, line, "EchoArea: takes an echo tag and an area, as in EchoArea: NODE.NEWS $/fido/sq/news");
  return addEntry(table, makeEntry(words[0], words[1], false, file, line, false));
}

Status addNetmailAreaLine(AreaTable* table, const std::string& value, const std::string& file, int line) {
  bool unclosed = false;
  std::vector<std::string> words = splitWords(value, &unclosed);
  if (unclosed) return badLine(file, line, kUnclosedQuote);
  if (words.empty() || words.size() > 2)
    return badLine(file, line, "NetmailArea: takes an area and an optional tag, as in NetmailArea: /fido/netmail");
  std::string tag = words.size() == 2 ? words[1] : kDefaultNetmailTag;
  return addEntry(table, makeEntry(tag, words[0], true, file, line, false));
}

Status addAreaList(AreaTable* table, const std::string& value, const std::string& file, int line) {
  bool unclosed = false;
  std::vector<std::string> words = splitWords(value, &unclosed);
  if (unclosed) return badLine(file, line, kUnclosedQuote);
  bool crashmail = words.size() == 2 && equalsIgnoringCase(words[0], "crashmail");
  if (words.size() != 2 || (!crashmail && !equalsIgnoringCase(words[0], "areasbbs")))
    return badLine(file, line, "AreaList: takes a format (crashmail or areasbbs) and a file");
  std::string path = besideFile(words[1], file);
  TextFile* list = nullptr;
  Status status = openTextFile(path, &list);
  if (!status.ok()) return failure(status.code, placeOf(file, line), status.reason);
  std::string text;
  int got = 0;
  int number = 0;
  bool firstLine = true;
  while (status.ok() && (got = readWholeLine(list, &text)) > 0) {
    number++;
    std::vector<std::string> lineWords = splitWords(text, &unclosed);
    if (lineWords.empty() || lineWords[0][0] == ';') continue;
    bool areaLine = crashmail ? isCrashmailAreaKeyword(lineWords[0]) : !firstLine;
    if (unclosed && areaLine)
      status = badLine(path, number, kUnclosedQuote);
    else if (crashmail)
      status = addCrashmailLine(table, lineWords, path, number);
    else if (!firstLine)
      status = addAreasBbsLine(table, lineWords, path, number);
    firstLine = false;
  }
  if (status.ok() && got < 0) status = textFileError(list);
  closeTextFile(list);
  return status;
}

const AreaTableEntry* findAreaByTag(const AreaTable& table, const std::string& tag) {
  for (const AreaTableEntry& entry : table.entries)
    if (equalsIgnoringCase(entry.tag, tag)) return &entry;
  return nullptr;
}

// Only entries written like the area, case aside, are resolved on the disk:
// a hub's list of hundreds of areas costs no look-up for each of them.
const AreaTableEntry* findAreaBySpec(const AreaTable& table, const AreaSpec& spec) {
  std::string written = absolutePathAsWritten(spec.path);
  std::string path;
  for (const AreaTableEntry& entry : table.entries) {
    if (entry.spec.format != spec.format || !equalsIgnoringCase(absolutePathAsWritten(entry.spec.path), written))
      continue;
    if (path.empty()) path = absolutePath(spec.path);
    if (absolutePath(entry.spec.path) == path) return &entry;
  }
  return nullptr;
}

// The NetmailArea: line, else the first netmail area of the lists.
const AreaTableEntry* findNetmailArea(const AreaTable& table) {
  const AreaTableEntry* first = nullptr;
  for (const AreaTableEntry& entry : table.entries) {
    if (!entry.netmail) continue;
    if (!entry.fromList) return &entry;
    if (!first) first = &entry;
  }
  return first;
}

Status readAreaTable(const std::string& configPath, AreaTable* table) {
  TextFile* file = nullptr;
  Status status = openTextFile(configPath, &file);
  if (!status.ok()) return status;
  std::string line;
  int got = 0;
  int number = 0;
  while (status.ok() && (got = readWholeLine(file, &line)) > 0) {
    number++;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == ';') continue;
    size_t end = line.find_first_of(" \t\r\n", start);
    std::string keyword = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string value = end == std::string::npos ? "" : line.substr(end);
    if (equalsIgnoringCase(keyword, "EchoArea:"))
      status = addEchoAreaLine(table, value, configPath, number);
    else if (equalsIgnoringCase(keyword, "NetmailArea:"))
      status = addNetmailAreaLine(table, value, configPath, number);
    else if (equalsIgnoringCase(keyword, "AreaList:"))
      status = addAreaList(table, value, configPath, number);
  }
  if (status.ok() && got < 0) status = textFileError(file);
  closeTextFile(file);
  return status;
}
