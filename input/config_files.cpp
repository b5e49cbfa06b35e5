// The configuration file (control lines and ";" comments) and the origin file
// of the area (its first line is the origin text).
#include "input/config_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "input/control_line.h"
#include "input/input_findings.h"
#include "input/text_pieces.h"
#include "platform/platform.h"

namespace {

constexpr int kPieceRoom = 256;       // configuration lines: 255 characters and the NUL
constexpr int kOriginLineRoom = 128;  // only the origin file's first 127 characters count

// Why a line of the configuration file does nothing, naming its first word:
// a misspelt keyword would otherwise leave its setting at the default unseen.
std::string ignoredLineReason(const char* line) {
  std::string keyword = controlLineKeyword(line);
  if (!keyword.empty()) return "unknown keyword \"" + keyword + "\"; line ignored";
  std::string word = strayKeyword(line);
  if (!word.empty()) return "\"" + word + "\" is no control line (a keyword, a blank, a value); line ignored";
  const char* p = line;
  while (*p == ' ' || *p == '\t') p++;
  const char* end = p;
  while (*end && !isWhiteSpace(uint8_t(*end))) end++;
  return "\"" + std::string(p, end) + "\" is no control line; line ignored";
}

}  // namespace

Status readConfigFile(InputFindings* findings) {
  showOnConsole("Reading \"%s\" ", settings.configPath.c_str());
  TextFile* file;
  Status opened = openTextFile(settings.configPath, &file);
  if (!opened.ok()) {
    showOnConsole("(Not found)\n");
    return opened;
  }
  char piece[kPieceRoom];
  int got;
  int lineNumber = 1;
  while ((got = readTextPiece(file, piece, kPieceRoom)) > 0) {
    if (piece[0] != ';') {
      ControlLineResult line = parseControlLine(piece, LineSource{settings.configPath, lineNumber});
      keepRefusal(findings, line.refusal);
      if (!line.isControlLine && !isBlankLine(piece))
        warnInput(findings, settings.configPath, lineNumber, ignoredLineReason(piece));
      else if (!line.note.empty())
        warnInput(findings, settings.configPath, lineNumber, line.note);
    }
    if (pieceEndsLine(piece)) lineNumber++;
  }
  Status status;
  if (got < 0) status = textFileError(file);
  closeTextFile(file);
  showOnConsole("\n");
  return status;
}

std::vector<std::string> configCandidates(const std::string& besideProgram) {
  std::vector<std::string> candidates;
  candidates.push_back(besideProgram);
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && *xdg)
    candidates.push_back(std::string(xdg) + "/quillox/quillox.cfg");
  else if (home && *home)
    candidates.push_back(std::string(home) + "/.config/quillox/quillox.cfg");
  candidates.push_back(kSystemConfigPath);
  return candidates;
}

std::string searchConfigFile(const std::string& besideProgram) {
  // Named like -C: it must be there, so it is not searched for.
  const char* named = std::getenv("QUILLOX_CONFIG");
  if (named && *named) return named;
  for (const std::string& path : configCandidates(besideProgram))
    if (isRegularFile(path)) return path;
  return besideProgram;  // none: "(Not found)" names the usual place
}

std::string originFilePath(const AreaSpec& area) { return area.path + area.format->originSuffix; }

Status readOriginFile(const AreaSpec& area) {
  // A std::string holds the path at any length, so nothing here can cut it.
  std::string path = originFilePath(area);
  showOnConsole("Reading \"%s\"\n", path.c_str());
  TextFile* file;
  Status status = openTextFile(path, &file);
  if (!status.ok()) return status;
  char line[kOriginLineRoom];
  line[0] = '\0';  // an empty file leaves the line empty
  if (readTextPiece(file, line, kOriginLineRoom) < 0) status = textFileError(file);
  closeTextFile(file);
  if (!status.ok()) return status;

  char* text = line;
  while (*text == ' ' || *text == '\t') text++;
  if (std::strlen(text) > size_t(kOriginLimit)) text[kOriginLimit] = '\0';  // cut before trimming
  trimLineEnd(text);
  trimTrailingSpace(text);
  boundedCopy(settings.originText, text, kTextFieldRoom);
  return {};
}
