// The area syntax shared by the command line, "Area:" lines and quillox-area.
#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "platform/platform.h"

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool endsWithIgnoringCase(const std::string& text, const char* tail) {
  size_t n = std::char_traits<char>::length(tail);
  if (text.size() <= n) return false;
  for (size_t i = 0; i < n; i++)
    if (lower(text[text.size() - n + i]) != tail[i]) return false;
  return true;
}

}  // namespace

AreaSpec parseAreaSpec(const std::string& text) {
  AreaSpec spec;
  if (text.empty() || text[0] != '$') {
    spec.path = text;
    return spec;
  }
  spec.format = AreaFormat::squish;
  spec.path = text.substr(1);
  // A base named by one of its files is the base itself.
  for (const char* extension : {squish::kDataExtension, squish::kIndexExtension})
    if (endsWithIgnoringCase(spec.path, extension)) spec.path.resize(spec.path.size() - 4);
  return spec;
}

int areaTypeCode(const AreaSpec& spec, bool netmail) {
  if (spec.format == AreaFormat::squish) return kAreaTypeSquish;
  return netmail ? kAreaTypeMsgDir : kAreaTypeMsgDir | kAreaTypeEchomail;
}

Status makeAreaParents(const std::string& path) { return makeDirectories(parentDirectory(path)); }
