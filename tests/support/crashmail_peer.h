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
  // A toss log (echotoss.log): when set, crashmail scans only the areas it
  // names ("SCANLIST") instead of all ("SCAN"). A copy is handed over.
  std::string scanList;
};

struct CrashmailRun {
  bool ran = false;      // crashmail started and packets could be decoded
  int exitCode = -1;
  std::string output;    // its console output and log
  std::string error;     // why ran is false, or a packet that failed to decode
  std::vector<PacketMessage> messages;  // of all packets, in packet order
};

// Copies the files of areaDir into a scratch directory, configures crashmail
// with the AKA myAddress ("zone:net/node[.point]") and that copy as its
// netmail area (netmail true) or as an echomail area, runs "crashmail SCAN"
// and decodes every packet it wrote. areaDir itself is not touched.
CrashmailRun runCrashmailExport(const std::string& areaDir, bool netmail,
                                const std::string& myAddress, const CrashmailOptions& options = {});

// The messages only; empty when crashmail did not run (see runCrashmailExport
// for the details).
std::vector<PacketMessage> exportWithCrashmail(const std::string& areaDir, bool netmail,
                                               const std::string& myAddress,
                                               const CrashmailOptions& options = {});
