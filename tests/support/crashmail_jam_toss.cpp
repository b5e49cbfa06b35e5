// See crashmail_jam_toss.h.
#include "tests/support/crashmail_jam_toss.h"

#include <filesystem>

#include "tests/support/crashmail_peer.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

CrashmailJamToss tossIntoJam(const std::vector<std::string>& packets, const std::string& root,
                             const std::string& myAddress, const std::string& password, const std::string& jamTag,
                             const std::string& msgTag) {
  CrashmailJamToss toss;
  for (const char* dir : {"jam", "echo", "netmail", "bad", "inbound", "outbound", "temp", "createpkt"})
    makeDirs(root + "/" + dir);
  std::error_code ec;
  for (const std::string& packet : packets)
    fs::copy_file(packet, fs::path(root) / "inbound" / fs::path(packet).filename(), ec);
  if (ec) {
    toss.output = "cannot copy the packets: " + ec.message();
    return toss;
  }
  auto q = [&](const std::string& name) { return "\"" + root + "/" + name + "\""; };
  std::string p;
  p += "SYSOP \"Test Sysop\"\n";
  p += "LOGFILE " + q("crashmail.log") + "\nLOGLEVEL 6\n";
  p += "DUPEFILE " + q("dupes") + " 200\nDUPEMODE IGNORE\n";
  p += "INBOUND " + q("inbound") + "\nOUTBOUND " + q("outbound") + "\n";
  p += "TEMPDIR " + q("temp") + "\nCREATEPKTDIR " + q("createpkt") + "\nPACKETDIR " + q("outbound") + "\n";
  p += "STATSFILE " + q("crashmail.stats") + "\nIMPORTSEENBY\n";
  p += "AKA " + myAddress + "\n";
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
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(root) / "inbound", ec)) left = left || e.exists();
  toss.ran = result.exitCode == 0 && !left;
  return toss;
}
