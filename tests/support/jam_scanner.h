// An independent reading of a JAM base, written from the JAM document
// (formats.md section 4) and sharing no code with the library: it tells what
// a reader can read and whether the .jhr holds anything but headers. The
// repair tests judge every end state with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JamScanMessage {
  uint32_t number = 0;    // BaseMsgNum + record position
  uint32_t headerAt = 0;  // offset of its header in the .jhr
  uint32_t carries = 0;   // the header's MessageNumber
  bool deleted = false;   // MSG_DELETED set
  std::string identity;   // sender, receiver, subject, MSGID and text: what tells messages apart
};

struct JamScan {
  bool fixedHeader = false;  // the .jhr starts with 1024 bytes and the signature
  uint32_t baseMsgNum = 0;
  uint32_t activeMsgs = 0;
  uint32_t records = 0;                  // whole index records
  std::vector<JamScanMessage> readable;  // records naming a whole header whose text is inside the .jdt
  std::vector<std::string> faults;       // what breaks the document's rules, in words
};

// Reads base.jhr, base.jdt and base.jdx (a missing file reads as empty).
JamScan scanJam(const std::string& base);

// Identities of the readable messages not marked deleted.
std::vector<std::string> jamLiveIdentities(const JamScan& scan);

// The stretches of the .jhr after the fixed header that no header covers
// when headers are taken one after another from byte 1024, as "from..to".
std::vector<std::string> jamBytesOutsideHeaders(const std::string& jhr);
