// Charset conversion of the posting. Every character either reaches the area
// or stops the run with its place named; with ReplaceChar: it is replaced and
// counted in a warning. Nothing is lost silently.
#include "input/recode.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/charsets.h"
#include "core/settings.h"
#include "input/text_loader.h"
#include "platform/platform.h"

namespace {

// Characters in bytes of the text charset: UTF-8 counts lead bytes, the
// 8-bit sets count bytes.
int32_t characterCount(const char* text, size_t length, bool utf8) {
  if (!utf8) return int32_t(length);
  int32_t count = 0;
  for (size_t i = 0; i < length; i++)
    if (!isUtf8Continuation(text[i])) count++;
  return count;
}

size_t withoutCr(const char* line) {
  size_t length = std::strlen(line);
  return length > 0 && line[length - 1] == '\r' ? length - 1 : length;
}

std::string textFileName() { return settings.textPath == "-" ? std::string("standard input") : settings.textPath; }

// "U+2603 "☃"" or "byte 0xFF", for a message about the stop.
std::string describeStop(const std::string& input, const ConvertProblem& problem, const CharsetName& text,
                         const CharsetName& stored) {
  if (problem.stop == ConvertStop::unrepresentable) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(problem.codePoint));
    return std::string(code) + " \"" + input.substr(problem.offset, problem.length) + "\" has no form in " +
           stored.identifier;
  }
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", unsigned(static_cast<unsigned char>(input[problem.offset])));
  return std::string("byte ") + byte + " is no " + text.identifier + " text";
}

// One conversion of the run, with the replacement and its count.
struct Conversion {
  Converter* converter = nullptr;
  CharsetName text;
  CharsetName stored;
  bool textIsUtf8 = false;
  std::string replacement;  // in the stored charset; empty: refuse
  long replaced = 0;
  std::string firstReplaced;  // where and what, for the warning
};

// Converts input. Without a replacement the first stop ends it (code
// invalid, *problem says where); with one, every stop is replaced and
// counted, and *firstStop tells the first of the run when it was here.
Status convertOrReplace(Conversion& run, const std::string& input, std::string* output, ConvertProblem* problem,
                        ConvertProblem* firstStop) {
  output->clear();
  *firstStop = ConvertProblem{};
  size_t from = 0;
  for (;;) {
    std::string piece;
    Status status = convertText(run.converter, input.substr(from), &piece, problem);
    *output += piece;
    if (status.ok() || problem->stop == ConvertStop::none) return status;
    problem->offset += from;
    if (run.replacement.empty()) return status;
    if (run.replaced++ == 0) *firstStop = *problem;
    *output += run.replacement;
    from = problem->offset + problem->length;
  }
}

void printWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) std::fprintf(stderr, "quillox: %s\n", warning.c_str());
  std::fflush(stderr);
}

// Every line is written anew into a fresh arena, in line order, and each
// chunk of the old arena is freed after the last line it holds: a text that
// grows (converted, or cut into more lines) is not held old and new at once.
struct ArenaMove {
  TextArena fresh;
  std::vector<int32_t> chunkOfLine;  // the old chunk of each line, -1 for none
  std::vector<int32_t> lastUse;      // of each old chunk, the last line it holds
};

void startArenaMove(ArenaMove& move) {
  TextArena& old = textStore.arena;
  move.lastUse.assign(old.chunks.size(), -1);
  move.chunkOfLine.assign(size_t(textStore.lineCount), -1);
  int32_t hint = 0;
  for (int32_t i = 0; i < textStore.lineCount; i++) {
    hint = chunkHolding(old, textStore.lines[i], hint);
    move.chunkOfLine[size_t(i)] = hint;
    if (hint >= 0) move.lastUse[size_t(hint)] = i;
  }
  for (size_t c = 0; c < move.lastUse.size(); c++)
    if (move.lastUse[c] < 0) freeChunk(old, int32_t(c));
  old.free = nullptr;  // nothing more is taken from the old arena
  old.freeRoom = 0;
}

// Line i now lives in the fresh arena.
void lineMoved(ArenaMove& move, int32_t i) {
  int32_t chunk = move.chunkOfLine[size_t(i)];
  if (chunk >= 0 && move.lastUse[size_t(chunk)] == i) freeChunk(textStore.arena, chunk);
}

// Done, the fresh arena becomes the store's. Stopped half way, lines live in
// both: the store keeps both.
void finishArenaMove(ArenaMove& move, bool done) {
  if (done)
    replaceArena(textStore.arena, move.fresh);
  else
    adoptChunks(textStore.arena, move.fresh);
}

// The loader stores a long line in pieces of kStoredLineLimit bytes of the
// text. They are joined again, so that a line is converted whole and cut
// only where its stored bytes make it too long, between characters.
Status joinLongLines() {
  int32_t kept = 0;
  for (int32_t i = 0; i < textStore.lineCount;) {
    // A line and the pieces that continue it, joined in one room.
    int32_t end = i + 1;
    while (end < textStore.lineCount && textStore.sourceOffset[end] != 0 &&
           textStore.sourceLine[end] == textStore.sourceLine[i])
      end++;
    char* line = textStore.lines[i];
    if (end > i + 1) {
      size_t joinedLength = 0;
      for (int32_t j = i; j < end; j++) joinedLength += size_t(textStore.lineLengths[j]);
      char* joined = storedLineRoom(joinedLength + 1);
      if (!joined)
        return failure(StatusCode::noMemory, textFileName(),
                       "no memory to join line " + std::to_string(textStore.sourceLine[i]));
      size_t at = 0;
      for (int32_t j = i; j < end; j++) {
        size_t length = j + 1 < end ? withoutCr(textStore.lines[j]) : std::strlen(textStore.lines[j]);
        std::memcpy(joined + at, textStore.lines[j], length);
        at += length;
      }
      joined[at] = '\0';
      line = joined;
    }
    for (int32_t j = i; j < end; j++) textStore.lines[j] = nullptr;
    textStore.lines[kept] = line;
    textStore.sourceLine[kept] = textStore.sourceLine[i];
    textStore.sourceOffset[kept] = 0;
    kept++;
    i = end;
  }
  textStore.lineCount = kept;
  // Blanks at the end of a piece stayed for the join; at the end of a line they go.
  int32_t total = 0;
  for (int32_t i = 0; i < kept; i++) {
    char* line = textStore.lines[i];
    line[withoutCr(line)] = '\0';
    trimTrailingSpace(line);
    size_t length = std::strlen(line);
    line[length] = '\r';
    line[length + 1] = '\0';
    textStore.lineLengths[i] = int32_t(length + 1);
    total += int32_t(length + 1);
  }
  textStore.totalLength = total;
  return {};
}

// After a failure the store stays whole: line i uncut, and the rest.
void restoreFrom(int32_t i, std::vector<char*>& lines, std::vector<int32_t>& sources) {
  for (int32_t j = i; j < textStore.lineCount; j++) {
    lines.push_back(textStore.lines[j]);
    sources.push_back(textStore.sourceLine[j]);
  }
}

// Lines longer than kStoredLineLimit stored bytes are stored as several
// lines, cut between characters of the stored charset, and a warning names
// the first. The text keeps to kMaxTextLines lines; what the cuts push
// beyond is not posted (textStore.cutShort).
Status splitLongLines(bool storedUtf8, const std::string& charset) {
  std::vector<char*> lines;
  std::vector<int32_t> sources;
  int32_t longLines = 0;
  int32_t firstLong = 0;
  size_t firstPieces = 0;
  Status status;
  bool anyLong = false;
  for (int32_t i = 0; i < textStore.lineCount && !anyLong; i++)
    anyLong = textStore.lineLengths[i] - 1 > kStoredLineLimit;
  // Without a line to cut the lines stay where they are.
  ArenaMove move;
  if (anyLong) startArenaMove(move);
  for (int32_t i = 0; i < textStore.lineCount; i++) {
    char* line = textStore.lines[i];
    size_t length = withoutCr(line);
    if (length <= size_t(kStoredLineLimit)) {
      if (anyLong) {
        char* copy = takeRoom(move.fresh, length + 2);
        if (!copy) {
          status = failure(StatusCode::noMemory, textFileName(),
                           "no memory to move line " + std::to_string(textStore.sourceLine[i]));
          restoreFrom(i, lines, sources);
          break;
        }
        std::memcpy(copy, line, length + 2);
        line = copy;
        lineMoved(move, i);
      }
      lines.push_back(line);
      sources.push_back(textStore.sourceLine[i]);
      continue;
    }
    size_t before = lines.size();
    for (size_t at = 0; at < length && status.ok();) {
      size_t take = length - at;
      if (take > size_t(kStoredLineLimit)) {
        take = storedUtf8 ? utf8CutLength(line + at, size_t(kStoredLineLimit)) : size_t(kStoredLineLimit);
        if (take == 0) take = size_t(kStoredLineLimit);  // no character boundary: bytes, not text
      }
      char* piece = takeRoom(move.fresh, take + 2);
      if (!piece) {
        status = failure(StatusCode::noMemory, textFileName(),
                         "no memory to cut line " + std::to_string(textStore.sourceLine[i]));
        break;
      }
      std::memcpy(piece, line + at, take);
      piece[take] = '\r';
      piece[take + 1] = '\0';
      lines.push_back(piece);
      sources.push_back(textStore.sourceLine[i]);
      at += take;
    }
    if (!status.ok()) {
      lines.resize(before);
      sources.resize(before);
      restoreFrom(i, lines, sources);
      break;
    }
    lineMoved(move, i);
    if (longLines++ == 0) {
      firstLong = textStore.sourceLine[i];
      firstPieces = lines.size() - before;
    }
  }
  if (anyLong) finishArenaMove(move, status.ok());
  if (status.ok() && lines.size() > size_t(kMaxTextLines)) {
    std::fprintf(stderr, "Maximum number of lines (%d) reached.\n", int(kMaxTextLines));
    lines.resize(size_t(kMaxTextLines));
    textStore.cutShort = true;
  }
  int32_t total = 0;
  for (size_t j = 0; j < lines.size(); j++) {
    textStore.lines[j] = lines[j];
    textStore.sourceLine[j] = sources[j];
    textStore.sourceOffset[j] = 0;
    textStore.lineLengths[j] = int32_t(std::strlen(lines[j]));
    total += textStore.lineLengths[j];
  }
  for (size_t j = lines.size(); j < size_t(textStore.lineCount); j++) textStore.lines[j] = nullptr;
  textStore.lineCount = int32_t(lines.size());
  textStore.totalLength = total;
  if (status.ok() && longLines > 0)
    printWarnings({textFileName() + ": line " + std::to_string(firstLong) + " is longer than " +
                   std::to_string(kStoredLineLimit) + " bytes" + (charset.empty() ? "" : " in " + charset) +
                   "; it is stored as " + std::to_string(firstPieces) + " lines, cut between characters (" +
                   std::to_string(longLines) + " line(s) cut so)"});
  return status;
}

// Converts every line into room of the new arena.
Status convertLines(Conversion& run, ArenaMove& move) {
  std::string name = textFileName();
  int32_t total = 0;
  std::string input, output;
  for (int32_t i = 0; i < textStore.lineCount; i++) {
    char* line = textStore.lines[i];
    input.assign(line, withoutCr(line));
    ConvertProblem problem, firstStop;
    Status status = convertOrReplace(run, input, &output, &problem, &firstStop);
    const ConvertProblem& named = status.ok() ? firstStop : problem;
    std::string place;
    if (named.stop != ConvertStop::none) {
      int32_t column = 1 + characterCount(input.data(), named.offset, run.textIsUtf8);
      place = name + ": line " + std::to_string(textStore.sourceLine[i]) + ", column " + std::to_string(column);
    }
    if (!status.ok()) {
      if (problem.stop == ConvertStop::none) return status;
      return failure(StatusCode::invalid, place, describeStop(input, problem, run.text, run.stored));
    }
    if (firstStop.stop != ConvertStop::none)
      run.firstReplaced = place + ": " + describeStop(input, firstStop, run.text, run.stored);
    char* stored = takeRoom(move.fresh, output.size() + 2);
    if (!stored) return failure(StatusCode::noMemory, name, "no memory for converted line " + std::to_string(i + 1));
    std::memcpy(stored, output.data(), output.size());
    stored[output.size()] = '\r';
    stored[output.size() + 1] = '\0';
    textStore.lines[i] = stored;
    textStore.lineLengths[i] = int32_t(output.size() + 1);
    total += int32_t(output.size() + 1);
    lineMoved(move, i);
  }
  textStore.totalLength = total;
  return {};
}

Status convertBody(Conversion& run) {
  ArenaMove move;
  startArenaMove(move);
  Status status = convertLines(run, move);
  finishArenaMove(move, status.ok());
  return status;
}

// A text field of the header or trailer, with its limit in stored bytes.
struct TextField {
  const char* what;  // for messages
  char* value;
  int limit;
};

// Cuts to the limit between characters of the stored charset.
size_t storedCut(const std::string& text, int limit, bool storedUtf8) {
  if (text.size() <= size_t(limit)) return text.size();
  return storedUtf8 ? utf8CutLength(text.c_str(), size_t(limit)) : size_t(limit);
}

// Cuts a field to its stored size between characters, and says so: a name
// or subject that loses its end is the sysop's to know about.
// The warning shows the value as the text wrote it (asWritten).
void cutField(const TextField& field, const std::string& asWritten, bool storedUtf8, const std::string& charset,
              std::vector<std::string>* warnings) {
  std::string value = field.value;
  size_t keep = storedCut(value, field.limit, storedUtf8);
  if (keep >= value.size()) return;
  warnings->push_back(std::string(field.what) + " \"" + asWritten + "\" is cut to " + std::to_string(field.limit) +
                      " bytes" + (charset.empty() ? std::string() : " in " + charset));
  field.value[keep] = '\0';
}

Status convertField(Conversion& run, const TextField& field) {
  // A value longer than the room it was read into may end in half a character.
  if (run.textIsUtf8) field.value[utf8CutLength(field.value, size_t(kTextFieldRoom))] = '\0';
  std::string input = field.value;
  std::string output;
  ConvertProblem problem, firstStop;
  Status status = convertOrReplace(run, input, &output, &problem, &firstStop);
  const ConvertProblem& named = status.ok() ? firstStop : problem;
  std::string place;
  if (named.stop != ConvertStop::none)
    place = std::string(field.what) + " \"" + input + "\", column " +
            std::to_string(1 + characterCount(input.data(), named.offset, run.textIsUtf8));
  if (!status.ok()) {
    if (problem.stop == ConvertStop::none) return status;
    return failure(StatusCode::invalid, place, describeStop(input, problem, run.text, run.stored));
  }
  if (firstStop.stop != ConvertStop::none)
    run.firstReplaced = place + ": " + describeStop(input, firstStop, run.text, run.stored);
  // Whole characters of the stored charset fit into the field's room; the cut comes after.
  size_t keep = storedCut(output, kTextFieldRoom, isUtf8(run.stored));
  boundedCopy(field.value, output.substr(0, keep).c_str(), kTextFieldRoom);
  return {};
}

// The fields that come from the user, with their limits.
std::vector<TextField> userFields() {
  return {{"the To: name", settings.toName, kNameLimit},
          {"the From: name", settings.fromName, kNameLimit},
          {"the subject", settings.subject, kSubjectLimit},
          {"the origin", settings.originText, kOriginLimit}};
}

// A charset the run converts into must keep ASCII, the CR line end and the
// control lines, as they are: FidoNet messages are read that way.
bool keepsAscii(Converter* converter) {
  const std::string ascii = "AZaz09 .:-*\r";
  std::string output;
  ConvertProblem problem;
  return convertText(converter, ascii, &output, &problem).ok() && output == ascii;
}

Status openConversion(Conversion& run) {
  Status status = openConverter(run.text.iconvName, run.stored.iconvName, &run.converter);
  if (status.code == StatusCode::notFound) {
    // Which of the two is unknown: the text charset is tried on its own.
    Converter* probe = nullptr;
    bool textKnown = openConverter(run.text.iconvName, run.text.iconvName, &probe).ok();
    closeConverter(probe);
    const char* setting = textKnown ? "Charset:/-R" : "TextCharset:";
    return failure(StatusCode::notFound, "",
                   std::string("unknown charset \"") + (textKnown ? run.stored.identifier : run.text.identifier) +
                       "\" (" + setting + "): neither an FTS-5003 name nor one the C library converts");
  }
  if (!status.ok()) return status;
  if (!keepsAscii(run.converter))
    return failure(StatusCode::notFound, "",
                   "charset conversion " + run.text.identifier + " to " + run.stored.identifier +
                       " does not keep ASCII as it is; FidoNet messages need a charset that does");
  if (settings.replaceChar[0] == '\0') return {};
  ConvertProblem problem;
  status = convertText(run.converter, settings.replaceChar, &run.replacement, &problem);
  if (!status.ok() || run.replacement.empty())
    return failure(
        StatusCode::notFound, "",
        std::string("the ReplaceChar: \"") + settings.replaceChar + "\" has no form in " + run.stored.identifier);
  return {};
}

Status convertAll(Conversion& run, bool body) {
  Status status = openConversion(run);
  if (!status.ok()) return status;
  if (body) status = convertBody(run);
  std::vector<std::string> warnings;
  std::vector<std::string> asWritten;
  for (const TextField& field : userFields()) {
    if (!status.ok()) break;
    asWritten.push_back(field.value);
    status = convertField(run, field);
  }
  if (!status.ok()) return status;
  for (size_t i = 0; i < userFields().size(); i++)
    cutField(userFields()[i], asWritten[i], isUtf8(run.stored), run.stored.identifier, &warnings);
  if (run.replaced > 0)
    warnings.push_back(std::to_string(run.replaced) + " character(s) replaced by \"" + settings.replaceChar +
                       "\"; the first: " + run.firstReplaced);
  printWarnings(warnings);
  return {};
}

// A charset setting is a name: "CP437//TRANSLIT" would hand the C library
// an instruction to lose characters silently, and the CHRS line would carry
// it. A name the C library does not know is still written, as given, when
// nothing is converted: the readers may know it.
Status checkCharsetNames(const Conversion& run) {
  const char* settingNames[] = {"Charset:/-R", "TextCharset:"};
  const char* values[] = {settings.charsetName, settings.textCharsetName};
  for (int i = 0; i < 2; i++)
    if (values[i][0] != '\0' && !isCharsetName(values[i]))
      return failure(StatusCode::notFound, "",
                     std::string("unknown charset \"") + values[i] + "\" (" + settingNames[i] +
                         "): a charset is a name (letters, digits, \"-\", \"_\", \"+\", \".\", \":\" and an "
                         "FTS-5003 level), nothing else");
  if (settings.charsetName[0] == '\0' || settings.textCharsetName[0] != '\0' || run.stored.known) return {};
  Converter* probe = nullptr;
  bool known = openConverter(run.stored.iconvName, run.stored.iconvName, &probe).ok();
  closeConverter(probe);
  if (!known)
    printWarnings({"charset \"" + run.stored.identifier +
                   "\" (Charset:/-R) is neither an FTS-5003 name nor one the C library knows; the CHRS line "
                   "names it as given"});
  return {};
}

}  // namespace

Status recodePosting(RecodeReport* report, bool body) {
  *report = RecodeReport{};
  Conversion run;
  run.text = lookUpCharset(settings.textCharsetName);
  run.stored = lookUpCharset(settings.charsetName);
  if (settings.textCharsetName[0] != '\0') report->textCharset = run.text.identifier;
  if (settings.charsetName[0] != '\0') report->storedCharset = run.stored.identifier;
  Status status = checkCharsetNames(run);
  if (status.ok() && body) status = joinLongLines();
  if (!status.ok()) return status;
  bool storedUtf8 = isUtf8(run.stored);
  std::string storedName = settings.charsetName[0] ? run.stored.identifier : "";
  if (settings.textCharsetName[0] == '\0' || settings.charsetName[0] == '\0') {
    // The bytes pass as they are: UTF-8 is cut between characters when
    // either setting says the bytes are UTF-8.
    bool utf8 = storedUtf8 || (settings.charsetName[0] == '\0' && isUtf8(run.text));
    std::vector<std::string> warnings;
    for (const TextField& field : userFields()) cutField(field, field.value, utf8, storedName, &warnings);
    printWarnings(warnings);
    return body ? splitLongLines(utf8, storedName) : Status{};
  }
  run.textIsUtf8 = isUtf8(run.text);
  status = convertAll(run, body);
  closeConverter(run.converter);
  report->converted = status.ok();
  if (status.ok() && body) status = splitLongLines(storedUtf8, storedName);
  return status;
}
