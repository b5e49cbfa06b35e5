// crashmail as the tosser of a node with a JAM echo and a *.MSG echo: the
// packets copied into root/inbound are tossed by "crashmail TOSS" into the
// JAM base root/jam/echo (area jamTag) and the *.MSG directory root/echo
// (area msgTag). crashmail creates the JAM base when it is missing.
#pragma once

#include <string>
#include <vector>

struct CrashmailJamToss {
  bool ran = false;    // crashmail ran, exited 0 and tossed every packet
  std::string output;  // its console output and log
};

CrashmailJamToss tossIntoJam(const std::vector<std::string>& packets, const std::string& root,
                             const std::string& myAddress, const std::string& password, const std::string& jamTag,
                             const std::string& msgTag);
