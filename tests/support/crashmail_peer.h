// Runs the tosser crashmail as a real peer: it scans a copy of a *.MSG area
// and exports the messages it finds into packets, which are decoded here.
//
// crashmail exports a locally written message when Local is set and Sent is
// clear. It exits 0 even when it skips a message, so judge from the packets.
// It only sees lower-case *.msg names.
#pragma once

#include <string>
#include <vector>

#include "tests/support/packet_reader.h"

constexpr const char* kCrashmailProgram = "/usr/bin/crashmail";
bool crashmailAvailable();

struct CrashmailOptions {
  // Node the packets are addressed to: all netmail is routed there and the
  // echo area is exported to it. Empty: net/node 1 of myAddress's net (or 2
  // when myAddress is node 1).
  std::string uplink;
  std::string echoTag = "QUILLOX.TEST";  // AREA: tag of the echo area
  // Non-empty: the area is the JAM base of this name inside areaDir, not
  // the *.MSG directory areaDir.
  std::string jamBase = "";
  // A toss log (echotoss.log): when set, crashmail scans only the areas it
  // names ("SCANLIST") instead of all ("SCAN"). A copy is handed over.
  std::string scanList = "";
  // CHECKSEENBY: crashmail sends no echomail to a node its SEEN-BY lines name.
  bool checkSeenBy = false;
};

struct CrashmailRun {
  bool ran = false;  // crashmail started and packets could be decoded
  int exitCode = -1;
  std::string output;                   // its console output and log
  std::string error;                    // why ran is false, or a packet that failed to decode
  std::vector<PacketMessage> messages;  // of all packets, in packet order
};

// Copies the files of areaDir into a scratch directory, configures crashmail
// with the AKA myAddress ("zone:net/node[.point]") and that copy as its
// netmail area (netmail true) or as an echomail area, runs "crashmail SCAN"
// and decodes every packet it wrote. areaDir itself is not touched.
CrashmailRun runCrashmailExport(const std::string& areaDir, bool netmail, const std::string& myAddress,
                                const CrashmailOptions& options = {});

// The messages only; empty when crashmail did not run (see runCrashmailExport
// for the details).
std::vector<PacketMessage> exportWithCrashmail(const std::string& areaDir, bool netmail, const std::string& myAddress,
                                               const CrashmailOptions& options = {});

// crashmail as the tosser of our packets. TOSS reads the packets that are
// copied into root/inbound and files every message into *.MSG areas under
// root: root/netmail (NETMAIL, for mail to myAddress, its AKA), root/echo
// (the echo area echoTag) and root/bad (BAD). The settings that make it
// accept our packets: the packets' sender is a NODE with the packet
// password `password` (crashmail renames a packet with a wrong password to
// .bad), and IMPORTSEENBY keeps the SEEN-BY line of tossed echomail.
struct CrashmailToss {
  bool ran = false;    // crashmail ran and exited 0
  std::string output;  // its console output and log
  std::string error;
  std::vector<std::string> leftInInbound;  // names crashmail did not toss
};
// Lays out a crashmail node under root (the folders of the settings below
// plus extraDirs), copies the packets into its inbound and returns the
// settings every toss shares, up to and including "AKA myAddress"; empty with
// *error set when a packet cannot be copied.
std::string crashmailNodeSettings(const std::vector<std::string>& packets, const std::string& root,
                                  const std::string& myAddress, const std::vector<std::string>& extraDirs,
                                  std::string* error);

CrashmailToss runCrashmailToss(const std::vector<std::string>& packets, const std::string& root,
                               const std::string& myAddress, const std::string& sender, const std::string& password,
                               const std::string& echoTag);
