// Control lines ("To: All") and the value parsers shared with the command line.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"

// Applies one line of at most 255 characters to the settings. True when it is
// a control line (its effect applied); false leaves settings and line untouched.
bool parseControlLine(const char* line);

// zone:net/node.point. A missing zone is the zone myAddress holds now, a
// missing net or point 0; an "@domain" suffix and trailing white space are
// ignored. False, and target untouched, for a text that is no address: no
// digit, a sign, a field above 65535, or anything else after the address.
bool parseNetAddress(const char* text, NetAddress* target);

// The first address value that was refused: its source ("-A", "Address:
// line"), the file it stood in (empty for the command line) and the value.
// The run ends on it before the area is opened. source empty: none.
struct AddressRefusal {
  std::string source;
  std::string file;
  std::string value;
  int line = 0;     // line number in file; 0 for the command line
  std::string why;  // what the value must be (valueRefusal only)
};
extern AddressRefusal addressRefusal;
void refuseAddress(const std::string& source, const char* value);  // keeps the first
// Names the file of a refusal made while reading it.
void placeAddressRefusal(const std::string& file);

// The first value of LockWait:, TzUtc: or Tag: that was refused, kept like
// addressRefusal; the run ends on it before the area is opened.
extern AddressRefusal valueRefusal;

// The number of the line a reader hands to parseControlLine, so a refusal
// can name it; readers set it, 0 outside a file.
extern int controlLineNumber;
// The file those lines come from; readers set it, empty outside a file.
extern std::string controlLineFile;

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

// What the last parseControlLine applied with a caveat (unknown attribute
// letters), for its reader to warn about with file and line; empty for none.
extern std::string controlLineNote;

// The attribute bits a user can set, by name ("Private Crash"), for the dry run.
std::string attributeNames(uint32_t attributes);
