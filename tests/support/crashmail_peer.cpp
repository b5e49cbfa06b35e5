// crashmail configuration and run for interoperability tests.
#include "tests/support/crashmail_peer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Picks another node in the same net, so that the packets have somewhere to go. "2:5020/7.3" gives
// "2:5020/1", while "2:5020/1.4" gives "2:5020/2" because node 1 would be the address itself. An
// address without a colon followed later by a slash gives "1:1/1".
std::string defaultUplink(const std::string& myAddress) {
  size_t colon = myAddress.find(':'), slash = myAddress.find('/');
  if (colon == std::string::npos || slash == std::string::npos || slash < colon) return "1:1/1";
  std::string node = myAddress.substr(slash + 1);
  // Drops the point number; without a dot, find returns npos and the whole node stays.
  node = node.substr(0, node.find('.'));
  return myAddress.substr(0, slash + 1) + (node == "1" ? "2" : "1");
}

// The configuration: one AKA, one node we send to, every netmail routed to
// it, the area under test, and a BAD area that crashmail insists on.
std::string preferences(const std::string& root, const std::string& areaCopy, bool netmail,
                        const std::string& myAddress, const std::string& uplink, const CrashmailOptions& options) {
  // A JAM area is named by folder plus base name without an extension, a *.MSG area by its folder
  // alone.
  std::string area =
      options.jamBase.empty() ? "MSG \"" + areaCopy + "\"" : "JAM \"" + areaCopy + "/" + options.jamBase + "\"";
  auto q = [&](const std::string& name) { return "\"" + root + "/" + name + "\""; };
  std::string p;
  p += "SYSOP \"Test Sysop\"\n";
  p += "LOGFILE " + q("crashmail.log") + "\n";
  p += "LOGLEVEL 6\n";
  p += "DUPEFILE " + q("dupes") + " 200\n";
  p += "DUPEMODE IGNORE\n";
  p += "INBOUND " + q("inbound") + "\n";
  p += "OUTBOUND " + q("outbound") + "\n";
  p += "TEMPDIR " + q("temp") + "\n";
  p += "CREATEPKTDIR " + q("createpkt") + "\n";
  p += "PACKETDIR " + q("outbound") + "\n";
  p += "STATSFILE " + q("crashmail.stats") + "\n";
  p += "AKA " + myAddress + "\n";
  p += "NODE " + uplink + " \"\" \"\" PACKNETMAIL\n";
  p += "ROUTE \"*:*/*.*\" \"" + uplink + "\" " + myAddress + "\n";
  p += "AREA \"BAD\" " + myAddress + " MSG " + q("bad") + "\n";
  if (options.checkSeenBy) p += "CHECKSEENBY\n";
  if (netmail) {
    p += "NETMAIL \"NETMAIL\" " + myAddress + " " + area + "\n";
  } else {
    p += "AREA \"" + options.echoTag + "\" " + myAddress + " " + area + "\n";
    // EXPORT belongs to the AREA line just above it, so the two must stay together.
    p += "EXPORT " + uplink + "\n";
  }
  return p;
}

}  // namespace

// Tells only that the program is there and may be executed, not that it works.
bool crashmailAvailable() { return access(kCrashmailProgram, X_OK) == 0; }

// Works in a scratch directory from start to end: copy the area, write the settings, run
// crashmail, then collect and decode the packets. Each early return leaves ran false with the
// reason in error.
CrashmailRun runCrashmailExport(const std::string& areaDir, bool netmail, const std::string& myAddress,
                                const CrashmailOptions& options) {
  CrashmailRun run;
  ScratchDir scratch;
  std::string areaCopy = scratch / "area";
  // The folders must exist before the copy below, which puts its files into "area".
  for (const char* dir : {"area", "bad", "inbound", "outbound", "temp", "createpkt"}) makeDirs(scratch / dir);
  std::error_code ec;
  // Takes plain files directly in areaDir; subdirectories are not copied.
  for (const fs::directory_entry& e : fs::directory_iterator(areaDir, ec))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(areaCopy) / e.path().filename(), ec);
  if (ec) {
    run.error = "cannot copy " + areaDir + ": " + ec.message();
    return run;
  }
  std::string uplink = options.uplink.empty() ? defaultUplink(myAddress) : options.uplink;
  std::string prefs = scratch / "crashmail.prefs";
  writeFile(prefs, preferences(scratch.path, areaCopy, netmail, myAddress, uplink, options));

  std::vector<std::string> args = {"SETTINGS", prefs, "SCAN"};
  // A scan list replaces the arguments as a whole, since SCANLIST takes the place of SCAN and
  // needs the path of the copied list.
  if (!options.scanList.empty()) {
    writeFile(scratch / "echotoss.log", readFile(options.scanList));
    args = {"SETTINGS", prefs, "SCANLIST", scratch / "echotoss.log"};
  }
  RunResult result = runProgram(kCrashmailProgram, args, scratch.path);
  run.exitCode = result.exitCode;
  // Filled in before the exit code is looked at, so that a failed run still carries its log.
  run.output = result.out + result.err + readFile(scratch / "crashmail.log");
  if (result.exitCode != 0) {
    run.error = "crashmail exited with " + std::to_string(result.exitCode);
    return run;
  }
  std::vector<std::string> packets;
  // Searches the whole scratch tree rather than one folder, and ignores the case of the extension:
  // "0A1B.PKT" is found as well as "0a1b.pkt".
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(scratch.path, ec)) {
    std::string name = e.path().filename().string();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The length test keeps the compare within the name and asks for at least one character before
    // the extension.
    if (e.is_regular_file() && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".pkt") == 0)
      packets.push_back(e.path().string());
  }
  // Directory iteration has no fixed order; sorting by path makes the order of the messages
  // repeatable.
  std::sort(packets.begin(), packets.end());
  for (const std::string& path : packets) {
    Packet packet;
    std::string error;
    // The first packet that cannot be decoded ends the run. Messages of packets before it stay in
    // run.messages although ran is false.
    if (!readPacket(readFile(path), &packet, &error)) {
      run.error = path + ": " + error;
      return run;
    }
    run.messages.insert(run.messages.end(), packet.messages.begin(), packet.messages.end());
  }
  // Reached with no packets at all too, so ran with empty messages means that crashmail exported
  // nothing.
  run.ran = true;
  return run;
}

// Drops error and exit code, so an empty result can be a failed run as well as an area with
// nothing to export. Use runCrashmailExport where the difference matters.
std::vector<PacketMessage> exportWithCrashmail(const std::string& areaDir, bool netmail, const std::string& myAddress,
                                               const CrashmailOptions& options) {
  CrashmailRun run = runCrashmailExport(areaDir, netmail, myAddress, options);
  return run.messages;
}

// The caller appends its own NODE, NETMAIL and AREA lines to the result, writes it to a file and
// starts crashmail. Packets keep their file names in the inbound folder.
std::string crashmailNodeSettings(const std::vector<std::string>& packets, const std::string& root,
                                  const std::string& myAddress, const std::vector<std::string>& extraDirs,
                                  std::string* error) {
  std::vector<std::string> dirs = {"echo", "netmail", "bad", "inbound", "outbound", "temp", "createpkt"};
  dirs.insert(dirs.end(), extraDirs.begin(), extraDirs.end());
  // The folders come first because the packets are copied into one of them.
  for (const std::string& dir : dirs) makeDirs(root + "/" + dir);
  std::error_code ec;
  for (const std::string& packet : packets)
    fs::copy_file(packet, fs::path(root) / "inbound" / fs::path(packet).filename(), ec);
  if (ec) {
    *error = "cannot copy the packets: " + ec.message();
    // Empty can stand for failure because successful settings hold at least the SYSOP line; both
    // kinds of toss test for it.
    return "";
  }
  auto q = [&](const std::string& name) { return "\"" + root + "/" + name + "\""; };
  std::string p;
  p += "SYSOP \"Test Sysop\"\n";
  p += "LOGFILE " + q("crashmail.log") + "\nLOGLEVEL 6\n";
  p += "DUPEFILE " + q("dupes") + " 200\nDUPEMODE IGNORE\n";
  p += "INBOUND " + q("inbound") + "\nOUTBOUND " + q("outbound") + "\n";
  p += "TEMPDIR " + q("temp") + "\nCREATEPKTDIR " + q("createpkt") + "\nPACKETDIR " + q("outbound") + "\n";
  p += "STATSFILE " + q("crashmail.stats") + "\n";
  p += "IMPORTSEENBY\n";
  p += "AKA " + myAddress + "\n";
  return p;
}

// Unlike tossIntoJam, this does not count leftover packets as a failure: ran depends on the exit
// code alone, and a caller that needs every packet tossed must look at leftInInbound too.
CrashmailToss runCrashmailToss(const std::vector<std::string>& packets, const std::string& root,
                               const std::string& myAddress, const std::string& sender, const std::string& password,
                               const std::string& echoTag) {
  CrashmailToss toss;
  std::string p = crashmailNodeSettings(packets, root, myAddress, {}, &toss.error);
  if (p.empty()) return toss;
  auto q = [&](const std::string& name) { return "\"" + root + "/" + name + "\""; };
  p += "NODE " + sender + " \"\" \"" + password + "\"\n";
  p += "AREA \"BAD\" " + myAddress + " MSG " + q("bad") + "\n";
  p += "NETMAIL \"NETMAIL\" " + myAddress + " MSG " + q("netmail") + "\n";
  p += "AREA \"" + echoTag + "\" " + myAddress + " MSG " + q("echo") + "\n";
  // Without the sender in the EXPORT list, crashmail would not take its echomail for this area.
  p += "EXPORT " + sender + "\n";
  writeFile(root + "/crashmail.prefs", p);

  RunResult result = runProgram(kCrashmailProgram, {"SETTINGS", root + "/crashmail.prefs", "TOSS"}, root);
  toss.output = result.out + result.err + readFile(root + "/crashmail.log");
  std::error_code ec;
  // Listed before the exit code is judged, so a failed run also shows which names remained.
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(root) / "inbound", ec))
    toss.leftInInbound.push_back(e.path().filename().string());
  if (result.exitCode != 0) {
    toss.error = "crashmail exited with " + std::to_string(result.exitCode);
    return toss;
  }
  toss.ran = true;
  return toss;
}
