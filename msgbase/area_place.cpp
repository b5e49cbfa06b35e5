// Whether an area can be written where it is named: a directory taken as an
// area of message files must not be another program's (a tosser's inbound,
// the folder of Squish or JAM bases), where a stray message file would sit
// among its files. The formats' tables say which files are whose.
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

// The extension of a format's files that name ends in; null for none.
const char* extensionOf(const std::string& name, const AreaFormatInfo& format) {
  for (const char* extension : format.extensions)
    if (endsWithIgnoringCase(name, extension)) return extension;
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

// The directory is read one name at a time and the look ends at the first
// message file: an area of a hundred thousand messages costs one entry or a
// few, not a second listing of it all.
Status checkAreaLook(const AreaSpec& spec) {
  if (!isMessageDirectory(*spec.format) || !isDirectory(spec.path)) return {};
  File dir;
  DirectoryListing* listing = nullptr;
  if (!openDirectoryHandle(resolvePath(spec.path), &dir).ok()) return {};
  if (!openListing(dir, &listing).ok()) {
    (void)closeFile(&dir);  // read only: nothing to lose
    return {};
  }
  // The first file of each other format, in listing order.
  std::vector<const AreaFormatInfo*> formats = areaFormats();
  std::vector<std::string> firstOf(formats.size());
  std::string name;
  bool message = false;
  while (!message && nextListedName(listing, &name)) {
    if (extensionOf(name, *spec.format)) message = true;
    for (size_t i = 0; !message && i < formats.size(); i++)
      if (formats[i] != spec.format && firstOf[i].empty() && extensionOf(name, *formats[i])) firstOf[i] = name;
  }
  Status listed = closeListing(listing);
  (void)closeFile(&dir);  // read only: nothing to lose
  if (message || !listed.ok()) return {};
  for (size_t i = 0; i < formats.size(); i++) {
    if (firstOf[i].empty()) continue;
    const AreaFormatInfo& other = *formats[i];
    const char* extension = extensionOf(firstOf[i], other);
    return failure(StatusCode::invalid, spec.path,
                   "holds " + std::string(areaFormatName(other)) + (other.pathIsBase ? " base" : "") + " files (" +
                       firstOf[i] + ") and no " + areaFormatName(*spec.format) +
                       " message: another program's folder, not this area; to write there, name it as " +
                       nameOfForeignArea(other, spec.path, firstOf[i], extension));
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
