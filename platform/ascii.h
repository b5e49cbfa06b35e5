// Case of the ASCII letters A-Z and a-z only: names, keywords and stored
// text in FidoNet formats fold so, and bytes from 0x80 up stay as they are
// whatever the locale (unlike std::tolower).
#pragma once

#include <cstddef>
#include <string_view>

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Whether a and b are the same text but for the case of ASCII letters.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// Whether text ends in tail (given in lower case) and has more before it,
// the case of text ignored: "ECHO.SQD" ends in ".sqd", ".sqd" alone does not.
inline bool endsWithIgnoringCase(std::string_view text, std::string_view tail) {
  if (text.size() <= tail.size()) return false;
  for (size_t i = 0; i < tail.size(); i++)
    if (asciiLower(text[text.size() - tail.size() + i]) != tail[i]) return false;
  return true;
}
