// Which areas a run writes, and with which tag: the areas of the -E tags in
// the order given, or the one area of -M, Area: or the netmail area. An area
// the area table names carries the table's tag whatever Tag: says.
#pragma once

#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/status.h"

struct PostTarget {
  std::string areaText;  // as -M takes it
  std::string echoTag;   // what the post carries as its echo tag (empty: none)
  std::string tossTag;   // what the toss log is told (empty: nothing)
  bool inTable = false;  // the table names the area: entry is its line
  AreaTableEntry entry;
};

// Code invalid when a tag is unknown, named twice, is of the wrong kind
// (the netmail area without -N, an echo with it), or its area cannot be
// written where the table puts it; code invalid with the place as well for
// a directory taken as a *.MSG area that holds another program's files.
// Warnings (a Tag: or head Area: the table overrides) are said on standard
// error as found and kept for the dry run.
struct InputFindings;
Status chooseTargets(std::vector<PostTarget>* targets, InputFindings* findings);

// "tag TAG from FILE:LINE (FORMAT)" for the dry run; empty outside the table.
std::string targetOrigin(const PostTarget& target);
