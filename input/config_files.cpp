// The configuration file (control lines and ";" comments) and the origin file
// of the area (its first line is the origin text).
#include "input/config_files.h"

#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "input/control_line.h"
#include "input/text_pieces.h"

namespace {

constexpr int pieceRoom = 256;       // configuration lines: 255 characters and the NUL
constexpr int originLineRoom = 128;  // only the origin file's first 127 characters count

}  // namespace

void readConfigFile() {
  std::printf("Reading \"%s\" ", properCase(settings.configPath).c_str());
  TextFile* file = openTextFile(settings.configPath);
  if (!file) {
    std::printf("(Not found)\n");
    return;
  }
  char piece[pieceRoom];
  while (readTextPiece(file, piece, pieceRoom)) {
    if (piece[0] == ';') continue;
    parseControlLine(piece);  // lines that are no control lines are ignored
  }
  closeTextFile(file);
  std::printf("\n");
}

std::string originFilePath() {
  const std::string& area = settings.areaPath;
  if (!area.empty() && area[0] == '$') return area.substr(1) + ".SQO";
  return area + "/ORIGIN";
}

bool readOriginFile() {
  // A std::string holds the path at any length, so nothing here can cut it.
  std::string path = originFilePath();
  std::printf("Reading \"%s\"\n", properCase(path).c_str());
  TextFile* file = openTextFile(path);
  if (!file) return false;
  char line[originLineRoom];
  readTextPiece(file, line, originLineRoom);  // an empty file leaves line empty
  closeTextFile(file);

  char* text = line;
  while (*text == ' ' || *text == '\t') text++;
  if (std::strlen(text) > size_t(originLimit)) text[originLimit] = '\0';  // cut before trimming
  trimLineEnd(text);
  trimTrailingSpace(text);
  boundedCopy(settings.originText, text, originLimit);
  return true;
}
