// The records that exist once per run: the posting settings and the part
// buffer, with the text helpers applied to settings, paths and lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

// Field capacities in characters (each field has room for one more, its NUL);
// names and subject are the header record's (kNameLimit, kSubjectLimit).
constexpr int kOriginLimit = 59;
constexpr int kCharsetLimit = 79;
constexpr int kAreaLineLimit = 78;        // an "Area:" line keeps this much
constexpr int kTagLimit = kEchoTagLimit;  // an echo tag ("Tag:")
constexpr int kPacketPasswordLimit = 8;
constexpr int kReplaceCharLimit = 8;  // one character, up to 4 bytes in UTF-8, with room to spare
// Names, subject and origin are read whole up to this many bytes: they are cut
// to their stored size only once they are in the area's charset, where a
// character may take fewer or more bytes than in the text.
constexpr int kTextFieldRoom = 255;

struct PostSettings {
  char toName[kTextFieldRoom + 1];  // these four: cut to kNameLimit and so on by recodePosting
  char fromName[kTextFieldRoom + 1];
  char subject[kTextFieldRoom + 1];
  char originText[kTextFieldRoom + 1];
  char charsetName[kCharsetLimit + 1];  // empty: no charset
  // Paths grow as needed: a command-line value is never cut.
  std::string areaPath;  // as the user wrote it; parseAreaSpec reads it
  std::string textPath;
  std::string headPath;  // -H: the head comes from this file, the whole text is body
  std::string configPath;
  std::string programDirectory;
  NetAddress myAddress;
  NetAddress destAddress;
  int isNetmail;
  int32_t addressCount;
  int splitKb;  // 0 to 16; 0 means one part
  uint32_t attributes;
  int killText;
  // Unix habits: log, lock wait, telling the tosser, time zone, run modes.
  std::string logPath;          // LogFile: one line appended per run
  int lockWaitSeconds;          // LockWait: seconds to wait for a held lock (0: no wait)
  char echoTag[kTagLimit + 1];  // Tag: the area's echo tag, for the toss log and packets
  // Where the area and the tag were set ("FILE:LINE", "-M"), for the
  // warning when the area table overrides them; empty: not set.
  std::string areaSource;
  std::string tagSource;
  // The area table (EchoArea:, NetmailArea:, AreaList:) and the first line
  // of it that was refused; -E names tags of it, in the order given.
  AreaTable areaTable;
  Status areaTableRefusal;
  std::vector<std::string> echoTags;
  std::string tossLogPath;  // TossLog: the tag is appended here after a post
  std::string flagPath;     // Flag: created or touched after a post
  int tzUtc;                // TzUtc: yes adds a TZUTC line
  int wholeTextIsBody;      // -B: the text has no head
  int dryRun;               // -D: plan and show, write nothing
  int quiet;                // -Q: nothing on standard output after a successful post
  // Posting into a tosser's inbound.
  NetAddress packetTo;                            // "PacketTo:", where a packet is addressed
  int packetToSet;                                // 0: packetTo is our own address
  char packetPassword[kPacketPasswordLimit + 1];  // "PacketPassword:"; empty: none
  std::string sequencerPath;                      // MSGID state file (Sequencer:); empty: the per-user one
  // Charset conversion: the files' charset, converted into charsetName.
  char textCharsetName[kCharsetLimit + 1];  // TextCharset:; empty: bytes pass through
  char replaceChar[kReplaceCharLimit + 1];  // ReplaceChar:; empty: refuse what cannot be stored
};

constexpr int32_t kPartBufferSize = 256000;

extern PostSettings settings;
extern char* partBuffer;    // kPartBufferSize bytes, obtained by pass 1 of the command line
extern int32_t partLength;  // text in partBuffer including its NUL

// The built-in addressee, sender and subject of a post, and its part size.
extern const char* const kDefaultToName;    // "All"
extern const char* const kDefaultFromName;  // "Quillox <version>/32"
extern const char* const kDefaultSubject;   // "Automated Posting"
constexpr int kDefaultSplitKb = 12;

// Puts every field back to its built-in default (the names and subject
// above, attributes local, split kDefaultSplitKb).
void resetSettings();
// Puts only the addressee, sender and subject back to their defaults.
void resetNamesAndSubject();

// ---- text helpers (all work in place on a terminated text)
char* properCase(char* text);
std::string properCase(std::string text);  // returns the converted copy
void trimLineEnd(char* text);
void trimTrailingSpace(char* text);
// The same on a text of known length, for the loader's many lines: they
// return the length left.
size_t trimLineEnd(char* text, size_t length);
size_t trimTrailingSpace(char* text, size_t length);
bool isBlankLine(const char* text);
void stripTrailingSeparators(std::string& path);  // slashes and backslashes
void ensureTrailingSeparator(std::string& path);  // appends "/" unless empty or ending in / or \ .
void underscoresToSpaces(char* text);
void boundedCopy(char* field, const char* source, int n);  // field has room for n + 1

bool isWhiteSpace(unsigned char c);
bool isLetter(unsigned char c);
