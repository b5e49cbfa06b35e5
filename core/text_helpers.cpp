// Text helpers shared by settings, paths and lines. Letters are A-Z and a-z
// only; bytes from 0x80 up are neither letters nor white space.
#include "core/settings.h"

#include <cstring>

#include "platform/ascii.h"

bool isWhiteSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A letter at the start or after a non-letter is raised and the others are lowered: "JOHN o'neil"
// becomes "John O'Neil", and "2ND" becomes "2Nd".
char* properCase(char* text) {
  bool afterLetter = false;
  for (char* p = text; *p; p++) {
    if (isLetter(static_cast<unsigned char>(*p))) {
      *p = afterLetter ? asciiLower(*p) : asciiUpper(*p);
      afterLetter = true;
    } else {
      afterLetter = false;
    }
  }
  return text;
}

std::string properCase(std::string text) {
  properCase(text.data());
  return text;
}

size_t trimLineEnd(char* text, size_t length) {
  size_t n = length;
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = '\0';
  return n;
}

size_t trimTrailingSpace(char* text, size_t length) {
  size_t n = length;
  while (n > 0 && isWhiteSpace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
  return n;
}

void trimLineEnd(char* text) { trimLineEnd(text, std::strlen(text)); }

void trimTrailingSpace(char* text) { trimTrailingSpace(text, std::strlen(text)); }

// An empty text counts as blank too.
bool isBlankLine(const char* text) {
  for (const char* p = text; *p; p++)
    if (!isWhiteSpace(static_cast<unsigned char>(*p))) return false;
  return true;
}

void stripTrailingSeparators(std::string& path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
}

void ensureTrailingSeparator(std::string& path) {
  if (path.empty() || path.back() == '\\' || path.back() == '/') return;
  path += '/';
}

void underscoresToSpaces(char* text) {
  for (char* p = text; *p; p++)
    if (*p == '_') *p = ' ';
}

void boundedCopy(char* field, const char* source, int n) {
  int i = 0;
  for (; i < n && source[i]; i++) field[i] = source[i];
  // Filling the rest with NULs leaves nothing of a longer earlier value within the first n bytes.
  // The source is read up to its NUL or n bytes, whichever comes first.
  for (; i < n; i++) field[i] = '\0';
  field[n] = '\0';
}
