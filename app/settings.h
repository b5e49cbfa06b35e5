// The records that exist once per run: the posting settings, the run state and
// the part buffer, with the text helpers applied to settings, paths and lines.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// A FidoNet address zone:net/node.point. Laid out as the header record's
// address fields: four little-endian 16-bit numbers, 8 bytes.
struct NetAddress {
  uint16_t zone;
  uint16_t net;
  uint16_t node;
  uint16_t point;
};
static_assert(sizeof(NetAddress) == 8);

// FidoNet attribute bits (FTS-0001 stored-message attribute word).
constexpr uint32_t attrPrivate = 0x0001;
constexpr uint32_t attrCrash = 0x0002;
constexpr uint32_t attrFileAttached = 0x0010;
constexpr uint32_t attrKillSent = 0x0080;
constexpr uint32_t attrLocal = 0x0100;
constexpr uint32_t attrHold = 0x0200;
constexpr uint32_t attrFileRequest = 0x0800;
constexpr uint32_t attrUpdateRequest = 0x8000;

// Field capacities in characters (each field has room for one more, its NUL).
constexpr int nameLimit = 35;
constexpr int subjectLimit = 71;
constexpr int originLimit = 59;
constexpr int charsetLimit = 79;
constexpr int areaLineLimit = 78;  // an "Area:" line keeps this much

struct PostSettings {
  char toName[nameLimit + 1];
  char fromName[nameLimit + 1];
  char subject[subjectLimit + 1];
  char originText[originLimit + 1];
  char charsetName[charsetLimit + 1];  // empty: no charset
  // Paths grow as needed: a command-line value is never cut.
  std::string areaPath;  // leading "$": Squish base; else *.MSG directory
  std::string textPath;
  std::string configPath;
  std::string programDirectory;
  NetAddress myAddress;
  NetAddress destAddress;
  int isNetmail;
  int32_t addressCount;
  int splitKb;  // 0 to 16; 0 means one part
  uint32_t attributes;
  int killText;
};

struct RunState {
  time_t startTime;
  uint32_t msgidSerial;
  int splitNumber;
};

constexpr int32_t partBufferSize = 256000;

extern PostSettings settings;
extern RunState runState;
extern char* partBuffer;    // partBufferSize bytes, obtained by pass 1 of the command line
extern int32_t partLength;  // text in partBuffer including its NUL

// Puts every field back to its built-in default (toName "All", fromName
// "Quillox 1.0/32", subject "Automated Posting", attributes local, split 12).
void resetSettings();

// ---- text helpers (all work in place on a terminated text)
char* properCase(char* text);
std::string properCase(std::string text);  // returns the converted copy
void trimLineEnd(char* text);
void trimTrailingSpace(char* text);
bool isBlankLine(const char* text);
void stripTrailingBackslashes(std::string& path);  // slashes and backslashes
void ensureTrailingBackslash(std::string& path);   // appends "/" unless empty or ending in / or \ .
void underscoresToSpaces(char* text);
void boundedCopy(char* field, const char* source, int n);  // field has room for n + 1

bool isWhiteSpace(unsigned char c);
bool isLetter(unsigned char c);
