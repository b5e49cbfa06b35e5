// The echomail trailer: tear line, origin line and SEEN-BY line.
#include <cstdio>
#include <string>

#include "compose/compose.h"
#include "core/settings.h"
#include "quillox_version.h"

std::string buildTrailer() {
  if (settings.isNetmail) return std::string();
  const NetAddress& me = settings.myAddress;

  std::string trailer = "\r--- Quillox/2 " QUILLOX_VERSION "/32\r";

  char pointSuffix[8] = "";
  if (me.point != 0) std::snprintf(pointSuffix, sizeof pointSuffix, ".%u", unsigned(me.point));

  // Sized for the longest origin text and five-digit numbers: nothing is cut.
  char line[kTextFieldRoom + 64];
  std::snprintf(line, sizeof line, " * Origin: %s (%u:%u/%u%s)\r", settings.originText, unsigned(me.zone),
                unsigned(me.net), unsigned(me.node), pointSuffix);
  trailer += line;
  std::snprintf(line, sizeof line, "SEEN-BY: %u/%u\r", unsigned(me.net), unsigned(me.node));
  trailer += line;
  return trailer;
}
