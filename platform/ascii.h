// Case of the ASCII letters A-Z and a-z only: names, keywords and stored
// text in FidoNet formats fold so, and bytes from 0x80 up stay as they are
// whatever the locale (unlike std::tolower).
#pragma once

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
