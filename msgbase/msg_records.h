// Converting between a message as the library receives it (the 238-byte
// header record, a control block, the text) and the bytes of a stored *.MSG
// file, and back for reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"

// The whole file: header, in netmail the INTL/FMPT/TOPT lines built from the
// header, one line per control piece (in netmail without INTL/FMPT/TOPT
// pieces, which the header decides), the text and one NUL.
// The control lines as they stand at the start of a stored or packed text,
// each "\x01...\r": in netmail first INTL (always) and FMPT/TOPT (for
// points) built from the header, then every control piece (in netmail
// without INTL/FMPT/TOPT pieces, which the header decides).
std::string controlLinesText(const MessageHeader& header, const std::string& control, bool netmail);

std::string buildStoredMessage(const MessageHeader& header, const std::string& control, const std::string& text,
                               bool netmail);

// Reads the control lines that start at text[pos] into *control
// ("\x01MSGID: ...\x01CHRS: ..."); in netmail INTL, FMPT and TOPT also set
// zones and points in *header. Returns where the text after them starts.
size_t takeControlLines(const std::string& text, size_t pos, bool netmail, MessageHeader* header, std::string* control);

// Reads a stored file back into *out (number left alone). The text ends at
// the first NUL or at the end of the file. False when shorter than the header.
bool parseStoredMessage(const std::string& bytes, bool netmail, StoredMessage* out);

// The open *.MSG directory (Area::impl).
struct MsgArea {
  std::string dir;  // resolved directory path
  bool netmail;
  bool prepared = false;            // the post's one listing is done
  uint64_t next = 0;                // the number the next part is renamed to
  File directory;                   // held open: every name of the post, the syncs
  std::vector<std::string> staged;  // temporary files of the parts, in order
  bool unsynced = false;            // names renamed in since the last directory sync
};

// A temporary file an interrupted append left behind long enough ago that no
// live writer can still hold it (msg.cpp).
bool isStaleTemp(const MsgArea* a, const std::string& name);

// The reading side of kMsgFormat (msg_read.cpp).
struct Area;
Status msgList(Area* area, std::vector<uint32_t>* numbers);
Status msgRead(Area* area, uint32_t number, StoredMessage* out);
std::vector<std::string> msgCheck(Area* area);
std::vector<std::string> msgNotes(Area* area);
