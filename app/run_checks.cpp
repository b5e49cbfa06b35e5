// Address and value checks before the area is opened.
#include "app/run_checks.h"

#include <string>

#include "core/settings.h"
#include "input/input_findings.h"
#include "platform/platform.h"

namespace {

// The point is written even when it is zero, as in 0:280/464.0, so the message shows the address
// in full.
std::string shownAddress(const NetAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

// "FILE:LINE" of a refused line, the file alone for a line counted nowhere.
std::string placeOf(const Refusal& refused) {
  if (refused.file.empty() || refused.line == 0) return refused.file;
  return refused.file + ":" + std::to_string(refused.line);
}

}  // namespace

Status checkAddresses(const InputFindings& findings) {
  const Refusal& refused = findings.address;
  if (!refused.source.empty())
    return failure(StatusCode::invalid, placeOf(refused),
                   refused.source + " \"" + refused.value + "\" is no address (zone:net/node.point, each 0 to 65535)");
  if (settings.addressCount == 0) return {};
  if (settings.myAddress.zone == 0)
    return failure(StatusCode::invalid, "",
                   "own address " + shownAddress(settings.myAddress) + " has zone 0; give the zone");
  if (settings.isNetmail && settings.destAddress.zone == 0)
    return failure(StatusCode::invalid, "",
                   "netmail address " + shownAddress(settings.destAddress) +
                       " has zone 0; give the zone or an own address with one before it");
  if (settings.packetToSet && settings.packetTo.zone == 0)
    return failure(StatusCode::invalid, "",
                   "packet address (PacketTo:) " + shownAddress(settings.packetTo) +
                       " has zone 0; give the zone or an own address with one before it");
  return {};
}

Status checkValues(const InputFindings& findings) {
  const Refusal& refused = findings.value;
  if (refused.source.empty()) return {};
  return failure(StatusCode::invalid, placeOf(refused),
                 refused.source + " \"" + refused.value + "\" is not " + refused.why);
}
