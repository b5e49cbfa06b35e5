// Quillox's message base library: Squish bases and *.MSG directories.
//
// A run calls, in order: openApi, openArea, lockArea, then per message
// createMessage, writeMessage (header and control), writeMessage (text),
// closeMessage; then closeArea and closeApi. Every call that can fail says so.
// The reading calls serve quillox-area and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message_header.h"

struct ApiStartup {
  uint16_t requiredVersion;  // 0
  uint16_t defaultZone;
};

// Area type codes.
constexpr int areaTypeMsgDir = 1;
constexpr int areaTypeSquish = 2;
constexpr int areaTypeEchomail = 0x80;  // added to areaTypeMsgDir for echomail

// openArea modes.
constexpr int areaOpenExisting = 0;
constexpr int areaCreate = 1;  // make an empty area when there is none (quillox-area create)

struct Area;     // an open area
struct Message;  // a message being written; belongs to its area

int openApi(const ApiStartup* startup);  // 0 on success
int closeApi();

// Squish: path is the base without extension; its .sqd and .sqi must exist
// (any case). *.MSG: path is the directory, which must exist. nullptr when the
// area cannot be opened.
Area* openArea(const char* path, int mode, int typeCode);

// Takes the area for writing. Waits up to areaLockWaitSeconds for a lock
// another program holds.
enum class AreaLock { locked, busy, failed };
AreaLock lockArea(Area* area);
extern int areaLockWaitSeconds;  // 30

// mode 0 and number 0: a new message. nullptr on failure.
Message* createMessage(Area* area, int mode, uint32_t number);

// First call: append 0, header, no text, totalTextLength declared, control.
// Second call: append 1, no header, the text (lengths count its NUL).
bool writeMessage(Message* message, int append, const MessageHeader* header, const char* text,
                  uint32_t textLength, uint32_t totalTextLength, uint32_t controlLength,
                  const char* control);

// Stores the message; it is in the area, whole, when this returns true.
// The handle is released either way.
bool closeMessage(Message* message);

// Flushes to stable storage, ends the lock and releases the area. True when
// everything written through the area is safely stored.
bool closeArea(Area* area);

// ---- reading

struct StoredMessage {
  uint32_t number = 0;   // Squish: position 1..n; *.MSG: file number
  uint32_t umsgid = 0;   // Squish only
  MessageHeader header{};  // *.MSG headers are converted back into the record
  std::string control;   // control lines: "\x01MSGID: ...\x01CHRS: ..." (no CRs, no NUL)
  std::string text;      // message text as stored, CR line ends, without a final NUL
};

// Message numbers in ascending order.
bool listMessages(Area* area, std::vector<uint32_t>* numbers);
bool readMessage(Area* area, uint32_t number, StoredMessage* out);

// Structural check of the area; empty when consistent, else one line per problem.
std::vector<std::string> checkArea(Area* area);
