// The area syntax shared by the command line, "Area:" lines and quillox-area,
// answered from the formats' tables.
#include "msgbase/msgbase.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

// The format of a path without a mark.
const AreaFormatInfo* unmarkedFormat() {
  for (const AreaFormatInfo* info : areaFormats())
    if (info->prefix == '\0') return info;
  return nullptr;
}

}  // namespace

AreaSpec parseAreaSpec(const std::string& text) {
  AreaSpec spec{unmarkedFormat(), text};
  for (const AreaFormatInfo* info : areaFormats())
    if (info->prefix != '\0' && !text.empty() && text[0] == info->prefix) spec = {info, text.substr(1)};
  if (!spec.format->pathIsBase) return spec;
  // A base named by one of its files is the base itself.
  for (const char* extension : spec.format->extensions)
    if (endsWithIgnoringCase(spec.path, extension))
      spec.path.resize(spec.path.size() - std::char_traits<char>::length(extension));
  return spec;
}

int areaTypeCode(const AreaSpec& spec, bool netmail) {
  const AreaFormatInfo& info = *spec.format;
  return netmail || !info.takesEchomailFlag ? info.typeCode : info.typeCode | kAreaTypeEchomail;
}

// Makes only the directories above path, not the area itself.
Status makeAreaParents(const std::string& path) { return makeDirectories(parentDirectory(path)); }
