// Whether an area can be written where it is named: a directory taken as an
// area of message files must not be another program's (a tosser's inbound,
// the folder of Squish or JAM bases), where a stray message file would sit
// among its files. The formats' tables say which files are whose.
#include <vector>

#include "msgbase/msgbase.h"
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

// The extension of a format's files that name ends in; null for none.
const char* extensionOf(const std::string& name, const AreaFormatInfo& format) {
  for (const char* extension : format.extensions)
    if (hasExtension(name, extension)) return extension;
  return nullptr;
}

bool isMessageDirectory(const AreaFormatInfo& format) { return !format.pathIsBase && !format.needsPacketSetup; }

// How to name what a directory holds: "@DIR" for its packets, "$DIR/NAME"
// for a base in it.
std::string nameOfForeignArea(const AreaFormatInfo& format, const std::string& dir, const std::string& file,
                              const char* extension) {
  std::string marked = std::string(1, format.prefix) + dir;
  if (!format.pathIsBase) return marked;
  return marked + "/" + file.substr(0, file.size() - std::char_traits<char>::length(extension));
}

}  // namespace

const char* areaFormatName(const AreaFormatInfo& format) {
  switch (format.id) {
    case AreaFormat::squish: return "Squish";
    case AreaFormat::jam: return "JAM";
    case AreaFormat::packet: return "packet";
    case AreaFormat::msgDir: break;
  }
  return "*.MSG";
}

Status checkAreaLook(const AreaSpec& spec) {
  std::vector<std::string> names;
  if (!isMessageDirectory(*spec.format) || !isDirectory(spec.path) ||
      !listDirectory(resolvePath(nativePath(spec.path)), &names).ok())
    return {};
  for (const std::string& name : names)
    if (extensionOf(name, *spec.format)) return {};
  for (const AreaFormatInfo* other : areaFormats()) {
    if (other == spec.format) continue;
    for (const std::string& name : names) {
      const char* extension = extensionOf(name, *other);
      if (!extension) continue;
      return failure(StatusCode::invalid, spec.path,
                     "holds " + std::string(areaFormatName(*other)) + (other->pathIsBase ? " base" : "") + " files (" +
                         name + ") and no " + areaFormatName(*spec.format) +
                         " message: another program's folder, not this area; to write there, name it as " +
                         nameOfForeignArea(*other, spec.path, name, extension));
    }
  }
  return {};
}

Status checkAreaPlace(const AreaSpec& spec) {
  std::string folder = spec.format->pathIsBase ? parentDirectory(spec.path) : spec.path;
  if (!isDirectory(folder))
    return failure(StatusCode::invalid, folder,
                   spec.format->pathIsBase ? "no such folder for the base" : "no such directory");
  return checkAreaLook(spec);
}
