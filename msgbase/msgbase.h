// Quillox's message base library: Squish bases, *.MSG directories, JAM bases
// and packets written into a tosser's inbound. This header is all a caller
// needs.
//
// A run calls, in order: openApi, openArea, lockArea, then per message
// createMessage, writeMessage (header and control), writeMessage (text),
// closeMessage; then closeArea and closeApi. Every call that can fail returns
// a Status whose reason names the file and the cause. The reading calls
// serve quillox-area and the tests.
//
// The write contract: closeMessage STAGES a message and closeArea COMMITS
// every message staged through the area, then releases the lock.
//   - Squish: staged messages lie beyond the committed end and are not
//     visible to other readers; the commit is one header write between syncs.
//     A failure at any step, or a crash before the commit, leaves the .sqd
//     and .sqi byte for byte as they were (a crash may leave bytes past the
//     committed end, which no reader sees and the next lock cuts away). The
//     chain links to the new frames follow the commit; the next lock
//     completes any a crash kept from the disk.
//   - JAM: the .jdx decides what is stored. Staged texts and headers lie
//     after the ends of the files; the commit syncs them, writes all index
//     records in one write and syncs them (the post is stored), then the
//     fixed header. Nothing an index record reaches is ever cut; the next
//     lock finishes an index write a crash tore.
//   A failure after the commit point is reported with code followUpFailed:
//   the post is stored and visible, a later step is left to the next lock.
//   - *.MSG: each staged message is a synced file already linked to its
//     number; the commit syncs the directory once. After a failure, the
//     messages linked before it stay.
// Once a message is refused, later ones are refused with the same status and
// closeArea commits nothing more and reports it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message_header.h"
#include "platform/status.h"

struct ApiStartup {
  uint16_t requiredVersion;  // 0
  uint16_t defaultZone;
};

// ---- area syntax

// Area type codes.
constexpr int kAreaTypeMsgDir = 1;
constexpr int kAreaTypeSquish = 2;
constexpr int kAreaTypeJam = 3;
constexpr int kAreaTypePacket = 4;       // one packet written into a tosser's inbound
constexpr int kAreaTypeEchomail = 0x80;  // added to kAreaTypeMsgDir, kAreaTypeJam or kAreaTypePacket for echomail

enum class AreaFormat { squish, msgDir, jam, packet };

// An area as the user names it: "$BASE" is the Squish base BASE, "!BASE" the
// JAM base BASE (either also when written with one of its extensions,
// "$news.sqd", "!news.JHR"); "@DIR" is a packet written into the directory
// DIR; anything else is a *.MSG directory. path is what openArea takes: the
// base without "$" or "!" and extension, the packet directory without "@",
// or the directory.
struct AreaSpec {
  AreaFormat format = AreaFormat::msgDir;
  std::string path;
};
AreaSpec parseAreaSpec(const std::string& text);

// Makes the missing folders above path (what openArea takes), so that a new
// area can be created there; kAreaCreate itself makes only the area.
Status makeAreaParents(const std::string& path);

// The type code openArea takes for an area: Squish 2; *.MSG 1 for netmail
// and 0x81 for echomail; JAM 3 for netmail and 0x83 for echomail (JAM marks
// each message as one or the other); packet 4 for netmail and 0x84 for echomail.
int areaTypeCode(const AreaSpec& spec, bool netmail);

// ---- writing

// openArea modes.
constexpr int kAreaOpenExisting = 0;
constexpr int kAreaCreate = 1;  // make an empty area when there is none (quillox-area create)

struct Area;     // an open area
struct Message;  // a message being written; belongs to its area

int openApi(const ApiStartup* startup);  // 0 on success
int closeApi();

// What a packet needs beyond the messages: the addresses of the packet
// itself, its password and, for echomail, the echo tag every message goes to.
struct PacketSetup {
  NetAddress from;       // our own address
  NetAddress to;         // the system whose tosser reads the packet
  char password[9];      // up to 8 characters; empty for none
  char echoTag[72];      // echomail: the AREA: tag, required
};

// Squish: path is the base without extension; its .sqd and .sqi must exist
// (any case). JAM: the same with .jhr, .jdt and .jdx. *.MSG: path is the
// directory, which must exist. Packet: path is the directory the packet goes
// into, which must exist, and packet gives its setup (required). *area is
// set only on success.
Status openArea(const char* path, int mode, int typeCode, Area** area,
                const PacketSetup* packet = nullptr);

// Takes the area for writing. Waits up to areaLockWaitSeconds for a lock
// another program holds; then code busy.
Status lockArea(Area* area);
extern int areaLockWaitSeconds;  // 30

// mode 0 and number 0: a new message. nullptr only for other modes and numbers.
Message* createMessage(Area* area, int mode, uint32_t number);

// First call: append 0, header, no text, totalTextLength declared, control.
// Second call: append 1, no header, the text (lengths count its NUL).
Status writeMessage(Message* message, int append, const MessageHeader* header, const char* text,
                    uint32_t textLength, uint32_t totalTextLength, uint32_t controlLength,
                    const char* control);

// Stages the message (see the write contract above). The handle is released
// either way.
Status closeMessage(Message* message);

// Commits every staged message, ends the lock and releases the area. Succeeds
// when everything staged through the area is part of it and on stable
// storage; the area is released either way. A packet area writes its one
// packet here: under a temporary name, synced, renamed to a new NNNNNNNN.pkt
// and the directory synced; when any message of the area was refused, or any
// step fails, no packet and no temporary file is left.
Status closeArea(Area* area);

// ---- reading

struct StoredMessage {
  uint32_t number = 0;     // Squish: position 1..n; *.MSG: file number; JAM: message number
  uint32_t umsgid = 0;     // Squish only
  MessageHeader header{};  // *.MSG headers are converted back into the record
  std::string control;     // control lines: "\x01MSGID: ...\x01CHRS: ..." (no CRs, no NUL)
  std::string text;        // message text as stored, CR line ends, without a final NUL
};

// Message numbers in ascending order.
Status listMessages(Area* area, std::vector<uint32_t>* numbers);
Status readMessage(Area* area, uint32_t number, StoredMessage* out);

// Structural check of the area; empty when consistent, else one line per problem.
std::vector<std::string> checkArea(Area* area);

// Files in the area that are no messages and no damage, each with what it is
// (a temporary file an interrupted *.MSG append left behind).
std::vector<std::string> areaNotes(Area* area);

// ---- packets (quillox-area show-packet)

// The packet header as read.
struct PacketSummary {
  NetAddress from{}, to{};  // zone and point as Type 2+ gives them
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // month 1-12
  uint16_t productCode = 0;
  int revisionMajor = 0, revisionMinor = 0;
  uint16_t capabilityWord = 0;
  bool type2plus = false;  // the capability word and its copy agree on bit 0
  std::string password;
};

// One packed message: its echo tag (empty for netmail) and the message as
// show prints it (header record rebuilt from the packed fields; zones and
// points from the packet header or INTL/FMPT/TOPT; number = position).
struct PackedMessage {
  std::string echoTag;
  StoredMessage stored;
};

// Reads a packet file; a failure (code corrupt) says where it stops making sense.
Status readPacketFile(const std::string& path, PacketSummary* summary,
                      std::vector<PackedMessage>* messages);
