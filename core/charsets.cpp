// The FTS-5003 identifiers Quillox knows, with their levels and iconv names.
#include "core/charsets.h"

#include <cstring>

#include "platform/ascii.h"

namespace {

struct CharsetRow {
  const char* key;  // upper case, without "-", "_" and blanks
  const char* identifier;
  int level;
  const char* iconvName;
};

const CharsetRow kCharsets[] = {
    {"CP437", "CP437", 2, "CP437"},
    {"CP850", "CP850", 2, "CP850"},
    {"CP852", "CP852", 2, "CP852"},
    {"CP866", "CP866", 2, "CP866"},
    {"CP1250", "CP1250", 2, "CP1250"},
    {"CP1251", "CP1251", 2, "CP1251"},
    {"CP1252", "CP1252", 2, "CP1252"},
    {"LATIN1", "LATIN-1", 2, "ISO-8859-1"},
    {"LATIN2", "LATIN-2", 2, "ISO-8859-2"},
    {"LATIN5", "LATIN-5", 2, "ISO-8859-9"},
    {"LATIN9", "LATIN-9", 2, "ISO-8859-15"},
    {"UTF8", "UTF-8", 4, "UTF-8"},
    // Obsolete names, read and written in their current form.
    {"IBMPC", "CP437", 2, "CP437"},
    {"+7FIDO", "CP866", 2, "CP866"},
};

bool isNameCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isSeparator(char c) { return c == '-' || c == '_' || c == ' ' || c == '\t'; }

std::string keyOf(const std::string& name) {
  std::string key;
  for (char c : name) {
    if (isSeparator(c)) continue;
    key += asciiUpper(c);
  }
  return key;
}

}  // namespace

CharsetName lookUpCharset(const char* setting) {
  std::string name = setting;
  int level = 2;
  // "LATIN 1" (-RLATIN_1) is LATIN-1, not a charset LATIN at level 1.
  std::string whole = keyOf(name);
  for (const CharsetRow& row : kCharsets)
    if (whole == row.key) return {row.identifier, row.level, row.iconvName, true};
  // "LATIN-1 2": the level belongs to the CHRS line, not to the name.
  size_t blank = name.find_last_of(" \t");
  if (blank != std::string::npos && blank + 2 == name.size() && name[blank + 1] >= '0' && name[blank + 1] <= '9') {
    level = name[blank + 1] - '0';
    name.erase(name.find_last_not_of(" \t", blank) + 1);
  }
  std::string key = keyOf(name);
  for (const CharsetRow& row : kCharsets)
    if (key == row.key) return {row.identifier, row.level, row.iconvName, true};
  return {name, level, name, false};
}

bool isCharsetName(const char* setting) {
  for (const char* p = setting; *p; p++)
    if (!isNameCharacter(*p) && !std::strchr("-_+.: \t", *p)) return false;
  return setting[0] != '\0';
}

bool isUtf8(const CharsetName& charset) { return charset.known && charset.level == 4; }

bool namesUtf8(const char* setting) { return isUtf8(lookUpCharset(setting)); }

size_t utf8CutLength(const char* text, size_t limit) {
  size_t length = strnlen(text, limit);
  // Step back over continuation bytes to the start of the character that
  // the cut falls into; keep it only when all its bytes fit.
  size_t start = length;
  while (start > 0 && isUtf8Continuation(text[start - 1]) && length - start < 3) start--;
  if (start == 0) return length;
  unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  // Only 0xC0 to 0xF7 start a sequence; any other byte stands alone.
  size_t need = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return (length - (start - 1)) >= need ? length : start - 1;
}
