// See crashmail_jam_toss.h.
#include "tests/support/crashmail_jam_toss.h"

#include <filesystem>

#include "tests/support/crashmail_peer.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

// Builds on the settings from crashmailNodeSettings, adds the node and the areas, runs the toss
// and then looks at what is left in the inbound folder.
CrashmailJamToss tossIntoJam(const std::vector<std::string>& packets, const std::string& root,
                             const std::string& myAddress, const std::string& password, const std::string& jamTag,
                             const std::string& msgTag) {
  CrashmailJamToss toss;
  std::string p = crashmailNodeSettings(packets, root, myAddress, {"jam"}, &toss.output);
  // The reason is already in toss.output, which was passed as the error string.
  if (p.empty()) return toss;
  auto q = [&](const std::string& name) { return "\"" + root + "/" + name + "\""; };
  // The sending node is myAddress itself, so the packets must come from the same address that is
  // the AKA; both EXPORT lines below name it too.
  p += "NODE " + myAddress + " \"\" \"" + password + "\"\n";
  p += "AREA \"BAD\" " + myAddress + " MSG " + q("bad") + "\n";
  p += "NETMAIL \"NETMAIL\" " + myAddress + " MSG " + q("netmail") + "\n";
  // crashmail takes echomail only from a node in the area's EXPORT list.
  p += "AREA \"" + jamTag + "\" " + myAddress + " JAM " + q("jam/echo") + "\nEXPORT " + myAddress + "\n";
  p += "AREA \"" + msgTag + "\" " + myAddress + " MSG " + q("echo") + "\nEXPORT " + myAddress + "\n";
  writeFile(root + "/crashmail.prefs", p);
  RunResult result = runProgram(kCrashmailProgram, {"SETTINGS", root + "/crashmail.prefs", "TOSS"}, root);
  toss.output = result.out + result.err + readFile(root + "/crashmail.log");
  bool left = false;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(root) / "inbound", ec)) left = left || e.exists();
  // Exit code 0 alone is not enough: one entry still in the inbound folder makes ran false.
  toss.ran = result.exitCode == 0 && !left;
  return toss;
}
