// The records that exist once per run: the posting settings, the run state and
// the part buffer, with the text helpers applied to settings, paths and lines.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "msgbase/msgbase.h"

// Field capacities in characters (each field has room for one more, its NUL);
// names and subject are the header record's (kNameLimit, kSubjectLimit).
constexpr int kOriginLimit = 59;
constexpr int kCharsetLimit = 79;
constexpr int kAreaLineLimit = 78;  // an "Area:" line keeps this much

struct PostSettings {
  char toName[kNameLimit + 1];
  char fromName[kNameLimit + 1];
  char subject[kSubjectLimit + 1];
  char originText[kOriginLimit + 1];
  char charsetName[kCharsetLimit + 1];  // empty: no charset
  // Paths grow as needed: a command-line value is never cut.
  std::string areaPath;  // as the user wrote it; parseAreaSpec reads it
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
  std::string sequencerPath;  // MSGID state file (Sequencer:); empty: the per-user one
};

struct RunState {
  time_t startTime;
  uint32_t msgidSerial;
  int splitNumber;
};

constexpr int32_t kPartBufferSize = 256000;

extern PostSettings settings;
extern RunState runState;
extern char* partBuffer;    // kPartBufferSize bytes, obtained by pass 1 of the command line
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
