// Control lines ("To: All") and the value parsers shared with the command line.
#pragma once

#include "core/settings.h"

// Applies one line of at most 255 characters to the settings. True when it is
// a control line (its effect applied); false leaves settings and line untouched.
bool parseControlLine(const char* line);

// zone:net/node.point; missing parts as documented, no text is invalid.
void parseNetAddress(const char* text, NetAddress* target);

// Sets and clears attribute bits per letter (c f h k p r u), lower-casing A-Z in place.
void applyAttributeLetters(char* letters);
