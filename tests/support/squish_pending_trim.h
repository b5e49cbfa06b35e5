// A Squish base left as a trimming post leaves it when it dies after its
// trim changed frames and index but before its commit: the old header on
// disk and the trim's undo record pending at the end of the .sqd.
#pragma once

#include <string>

struct PendingTrim {
  std::string sqd, sqi;              // the bytes left behind; empty when no crash point left the record pending
  std::string sqdBefore, sqiBefore;  // the base before the post
};

// Creates the base at path (without extension) with three messages and
// max_msg 3, then crashes a fourth post at each change until one leaves the
// undo record pending, and leaves the files so.
PendingTrim makePendingTrim(const std::string& path);
