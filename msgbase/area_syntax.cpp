// The area syntax shared by the command line, "Area:" lines and quillox-area.
#include <vector>

#include "msgbase/jam_format.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

// Only text is lowered, so tail must already be lower-case.
bool endsWithIgnoringCase(const std::string& text, const char* tail) {
  size_t n = std::char_traits<char>::length(tail);
  // A name that is nothing but the extension does not match, so stripping cannot leave an empty
  // path.
  if (text.size() <= n) return false;
  for (size_t i = 0; i < n; i++)
    if (asciiLower(text[text.size() - n + i]) != tail[i]) return false;
  return true;
}

}  // namespace

// The first character picks the format: '@' packet, '$' Squish, '!' JAM. Without one of these the
// whole text is the path and the format keeps its default. A packet path is not stripped of any
// extension.
AreaSpec parseAreaSpec(const std::string& text) {
  AreaSpec spec;
  std::vector<const char*> extensions;
  if (!text.empty() && text[0] == '@') {
    spec.format = AreaFormat::packet;
    spec.path = text.substr(1);
    return spec;
  }
  if (!text.empty() && text[0] == '$') {
    spec.format = AreaFormat::squish;
    extensions = {squish::kDataExtension, squish::kIndexExtension};
  } else if (!text.empty() && text[0] == '!') {
    spec.format = AreaFormat::jam;
    // Each extension listed must be four characters long, since the loop below cuts off exactly 4.
    extensions = {jam::kHeaderExtension, jam::kTextExtension, jam::kIndexExtension, jam::kLastReadExtension};
  } else {
    spec.path = text;
    return spec;
  }
  spec.path = text.substr(1);
  // A base named by one of its files is the base itself.
  for (const char* extension : extensions)
    if (endsWithIgnoringCase(spec.path, extension)) spec.path.resize(spec.path.size() - 4);
  return spec;
}

// Squish gets the same code for netmail and echomail. For the others the flag tells them apart: a
// JAM echomail area gives kAreaTypeJam | kAreaTypeEchomail, from which jamOpen sets its netmail
// field.
int areaTypeCode(const AreaSpec& spec, bool netmail) {
  if (spec.format == AreaFormat::squish) return kAreaTypeSquish;
  int type = spec.format == AreaFormat::jam      ? kAreaTypeJam
             : spec.format == AreaFormat::packet ? kAreaTypePacket
                                                 : kAreaTypeMsgDir;
  return netmail ? type : type | kAreaTypeEchomail;
}

// Makes only the directories above path, not the area itself.
Status makeAreaParents(const std::string& path) { return makeDirectories(parentDirectory(path)); }
