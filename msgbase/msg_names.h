// Names of the files in a *.MSG directory: messages "N.msg" and the
// temporary files an append writes before the message gets its number.
#pragma once

#include <cstdint>
#include <string>

// A name that is decimal digits and ".msg" in any case. *number is its value;
// *wellFormed is false for leading zeros, 0 or a number beyond 32 bits (such
// a name is no message; with leading zeros its value still counts when
// numbering, so another reader's 7 is never written again as 7.msg).
bool parseMessageFileName(const std::string& name, uint64_t* number, bool* wellFormed);

// "N.msg", lower case, no leading zeros.
std::string messageFileName(uint32_t number);

// A message file too short to read is moved aside by repair to "N.msg.bad"
// (n 1), "N.msg.bad.2" (n 2) ...
constexpr const char* kAsideSuffix = ".bad";
std::string asideFileName(const std::string& name, int n);

// The number a name counts with when numbering: its value when it is
// message-like (or a message moved aside) and at most 32 bits, leading zeros
// included; else 0.
uint64_t numberingValue(const std::string& name);

// Temporary files of an append: "quillox-<seq>.tmp". A crash between writing
// and numbering can leave one behind; it is never a message.
constexpr const char* kAppendTempPrefix = "quillox-";
constexpr const char* kAppendTempSuffix = ".tmp";
bool isAppendTempName(const std::string& name);
