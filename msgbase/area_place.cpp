// Whether an area can be written where it is named: a directory taken as a
// *.MSG area must not be another program's (a tosser's inbound, the folder
// of Squish or JAM bases), where a stray N.msg would sit among its files.
#include <vector>

#include "msgbase/jam_format.h"
#include "msgbase/msg_format.h"
#include "msgbase/msgbase.h"
#include "msgbase/packet_format.h"
#include "msgbase/squish_format.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

bool hasExtension(const std::string& name, const char* extension) {
  size_t n = std::char_traits<char>::length(extension);
  if (name.size() <= n) return false;
  for (size_t i = 0; i < n; i++)
    if (asciiLower(name[name.size() - n + i]) != extension[i]) return false;
  return true;
}

// What a folder holds that makes it no *.MSG area, and how to name that.
struct ForeignFiles {
  AreaFormat format;
  std::vector<const char*> extensions;
  const char* what;
};

const ForeignFiles kForeignFiles[] = {
    {AreaFormat::packet, {pkt::kExtension}, "packets"},
    {AreaFormat::squish, {squish::kDataExtension, squish::kIndexExtension}, "Squish base files"},
    {AreaFormat::jam, {jam::kHeaderExtension, jam::kTextExtension, jam::kIndexExtension}, "JAM base files"},
};

std::string folderOf(const AreaSpec& spec) {
  return spec.format == AreaFormat::squish || spec.format == AreaFormat::jam ? parentDirectory(spec.path) : spec.path;
}

}  // namespace

const char* areaFormatName(AreaFormat format) {
  switch (format) {
    case AreaFormat::squish: return "Squish";
    case AreaFormat::jam: return "JAM";
    case AreaFormat::packet: return "packet";
    case AreaFormat::msgDir: break;
  }
  return "*.MSG";
}

Status checkMsgDirectoryLook(const std::string& dir) {
  std::vector<std::string> names;
  if (!isDirectory(dir) || !listDirectory(resolvePath(nativePath(dir)), &names)) return {};
  for (const std::string& name : names)
    if (hasExtension(name, msgfile::kExtension)) return {};
  for (const ForeignFiles& foreign : kForeignFiles)
    for (const std::string& name : names)
      for (const char* extension : foreign.extensions) {
        if (!hasExtension(name, extension)) continue;
        std::string hint = foreign.format == AreaFormat::packet
                               ? "@" + dir
                               : std::string(foreign.format == AreaFormat::squish ? "$" : "!") + dir + "/" +
                                     name.substr(0, name.size() - 4);
        return failure(StatusCode::invalid, dir,
                       "holds " + std::string(foreign.what) + " (" + name +
                           ") and no *.msg file: not a *.MSG area; to write there, name it as " + hint);
      }
  return {};
}

Status checkAreaPlace(const AreaSpec& spec) {
  std::string folder = folderOf(spec);
  if (!isDirectory(folder))
    return failure(StatusCode::invalid, folder,
                   spec.format == AreaFormat::squish || spec.format == AreaFormat::jam ? "no such folder for the base"
                                                                                       : "no such directory");
  if (spec.format == AreaFormat::msgDir) return checkMsgDirectoryLook(spec.path);
  return {};
}
