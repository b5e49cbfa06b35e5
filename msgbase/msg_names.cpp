// Parsing and building the file names of a *.MSG directory.
#include "msgbase/msg_names.h"

#include <cstring>

#include "msgbase/msg_format.h"
#include "platform/ascii.h"

namespace {

bool allDigits(const std::string& s, size_t begin, size_t end) {
  if (begin >= end) return false;
  for (size_t i = begin; i < end; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

bool parseMessageFileName(const std::string& name, uint64_t* number, bool* wellFormed) {
  if (!endsWithIgnoringCase(name, msgfile::kExtension)) return false;
  size_t digits = name.size() - std::strlen(msgfile::kExtension);
  if (!allDigits(name, 0, digits)) return false;
  // Beyond 19 digits the value no longer fits; such a name can never be
  // the highest we could write after, so it is treated as too large.
  uint64_t value = 0;
  bool tooLarge = false;
  for (size_t i = 0; i < digits; i++) {
    if (value > (UINT64_MAX - 9) / 10) {
      tooLarge = true;
      break;
    }
    value = value * 10 + uint64_t(name[i] - '0');
  }
  if (tooLarge) value = UINT64_MAX;
  *number = value;
  *wellFormed = !tooLarge && name[0] != '0' && value >= 1 && value <= UINT32_MAX;
  return true;
}

std::string messageFileName(uint32_t number) { return std::to_string(number) + msgfile::kExtension; }

std::string asideFileName(const std::string& name, int n) {
  return name + kAsideSuffix + (n <= 1 ? "" : "." + std::to_string(n));
}

uint64_t numberingValue(const std::string& name) {
  // A message moved aside keeps its number taken: a scanner may have seen
  // past it already, and would never see a new message given that number.
  std::string own = name;
  size_t aside = name.rfind(kAsideSuffix);
  if (aside != std::string::npos) {
    size_t after = aside + std::strlen(kAsideSuffix);
    if (after == name.size() || (name[after] == '.' && allDigits(name, after + 1, name.size()))) own.resize(aside);
  }
  uint64_t number;
  bool wellFormed;
  // A name beyond 32 bits cannot be followed; counting it would stop all appends.
  return parseMessageFileName(own, &number, &wellFormed) && number <= UINT32_MAX ? number : 0;
}

bool isAppendTempName(const std::string& name) {
  size_t prefix = std::strlen(kAppendTempPrefix), suffix = std::strlen(kAppendTempSuffix);
  if (name.size() <= prefix + suffix) return false;
  if (name.compare(0, prefix, kAppendTempPrefix) != 0) return false;
  if (name.compare(name.size() - suffix, suffix, kAppendTempSuffix) != 0) return false;
  return allDigits(name, prefix, name.size() - suffix);
}
