// Control lines ("To: All") and the value parsers shared with the command line.
#pragma once

#include <string>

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
};
extern AddressRefusal addressRefusal;
void refuseAddress(const std::string& source, const char* value);  // keeps the first
// Names the file of a refusal made while reading it.
void placeAddressRefusal(const std::string& file);

// Sets and clears attribute bits per letter (c f h k p r u), lower-casing A-Z in place.
void applyAttributeLetters(char* letters);
