// Control lines ("To: All") and the value parsers shared with the command line.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"

// Where a line stands: its file and its number there (from 1); an empty
// file and 0 for the command line.
struct LineSource {
  std::string file;
  int line = 0;
};

enum class RefusalKind { address, value };

// A value that was refused: its source ("-A", "Address: line"), where it
// stood and the value. source empty: none.
struct Refusal {
  RefusalKind kind = RefusalKind::address;
  std::string source;
  std::string file;  // empty for the command line
  int line = 0;      // line number in file; 0 for the command line
  std::string value;
  std::string why;  // what the value must be (RefusalKind::value only)
};

// What parseControlLine did with one line.
struct ControlLineResult {
  bool isControlLine = false;  // false: settings and line untouched
  // A value of an address (Address:, Netmail:, PacketTo:) or of LockWait:,
  // TzUtc: or Tag: that was no such value, placed at the line's source; the
  // setting keeps what it held. source empty: none.
  Refusal refusal;
  std::string note;  // applied with a caveat (unknown attribute letters); empty for none
};

// Applies one line of at most 255 characters, standing at source, to the
// settings. A line that is no control line leaves settings and line untouched.
ControlLineResult parseControlLine(const char* line, const LineSource& source);

// zone:net/node.point. A missing zone is the zone myAddress holds now, a
// missing net or point 0; an "@domain" suffix and trailing white space are
// ignored. False, and target untouched, for a text that is no address: no
// digit, a sign, a field above 65535, or anything else after the address.
bool parseNetAddress(const char* text, NetAddress* target);

// Keywords that name files, locks, routing or secrets of the node (LogFile:,
// TossLog:, Flag:, Sequencer:, LockWait:, PacketTo:, PacketPassword:,
// TzUtc:, and the area table: EchoArea:, NetmailArea:, AreaList:): they count only in the configuration file, never in
// the head of a text that someone else may have written.
bool isConfigurationOnly(const std::string& keyword);

// The keyword of a line that has the form of a control line (a keyword, a
// separator, a value that is not empty), whether or not it is one this
// program knows; empty when the line has no such form.
std::string controlLineKeyword(const char* line);

// True for a keyword this program knows (colon included, case ignored).
bool isKnownKeyword(const std::string& keyword);

// Every keyword this program knows, as the documentation writes it ("Subj:").
std::vector<std::string> knownKeywords();

// The first word of a line that begins with a known keyword but is no
// control line ("Netmail:" without a value, "From:Sysop" without a blank);
// empty otherwise.
std::string strayKeyword(const char* line);

// Sets and clears attribute bits per letter (c f h k p r u), lower-casing A-Z
// in place. Returns the letters it does not know (blanks aside), each once.
std::string applyAttributeLetters(char* letters);

// The attribute bits a user can set, by name ("Private Crash"), for the dry run.
std::string attributeNames(uint32_t attributes);
