// Charset names as FTS-5003 writes them in CHRS lines, and the iconv names
// of the C library for the same charsets.
#pragma once

#include <cstddef>
#include <string>

struct CharsetName {
  std::string identifier;  // for CHRS, e.g. "CP866"; as given when unknown
  int level;               // 2 for 8-bit sets, 4 for UTF-8
  std::string iconvName;   // for the converter, e.g. "CP866"; the identifier when unknown
  bool known;              // found in the table
};

// Reads a charset setting ("utf8", "LATIN-1 2", "+7_FIDO"): case, "-", "_"
// and blanks do not count, a level after the name is dropped, obsolete names
// (IBMPC, +7_FIDO) become the current identifier. An unknown name is kept as
// given, with level 2 (or the level it was given with).
CharsetName lookUpCharset(const char* setting);

// True for a setting that is a name: letters, digits, "-", "_", "+", ".",
// ":" and blanks (a level after the name is one more digit), nothing else.
bool isCharsetName(const char* setting);

// True for a charset that is UTF-8: a known name of level 4.
bool isUtf8(const CharsetName& charset);

// True for a setting that names UTF-8.
bool namesUtf8(const char* setting);

// True for a byte that continues a UTF-8 character (10xxxxxx).
inline bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest prefix of text, at most limit bytes, that does not end inside
// a UTF-8 character: the cut falls before a character that does not fit, and
// a text that an earlier cut left with half a character loses that half.
size_t utf8CutLength(const char* text, size_t limit);
