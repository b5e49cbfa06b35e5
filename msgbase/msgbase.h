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
// "Stored" is said once per format below; posts, the recovery of a crashed
// post, check and repair all go by it.
//
// The write contract: closeMessage STAGES a message and closeArea COMMITS
// every message staged through the area, then releases the lock; when a
// message was refused or the commit fails, closeArea ABORTS what is staged
// instead. Each format keeps its own commit protocol:
//   - Squish: a message is stored when the committed header (num_msg,
//     end_frame), its index record and the chain (or its back links) reach
//     it. Staged frames and index records lie beyond the committed end
//     (end_frame, num_msg) and no reader sees them; staging never touches a
//     committed frame (staged frames are linked among themselves). The
//     commit writes the frames and, right after them, a link record, then
//     the index records after the committed ones, syncs both files, then
//     writes the 256-byte base header that names every staged message at
//     once and syncs the .sqd; only then is the one link from the old last
//     frame to the first new frame written and synced, so that a reader
//     walking the chain never sees an uncommitted frame. The next lock
//     completes that link from the link record, which lies at end_frame,
//     if a crash kept it from the disk. A post that trims to max_msg first
//     writes and syncs an undo record at the end of the .sqd, past the link
//     record. Both records lie past end_frame in the .sqd, where no reader
//     looks (the .sqi holds only index records), name the base header they
//     belong to byte for byte, and are applied only under the lock (or by a
//     repair) when that header and every offset in them match the files;
//     reading never applies them. A failure before the header write is
//     aborted at once: the .sqd and .sqi are byte for byte as before. A
//     crash before the header write leaves bytes past the committed end,
//     and maybe the undo record; the next lock puts back what the record
//     saved and cuts the rest away.
//   - JAM: a message is stored when its index record names a whole header
//     (signature, sizes, its text within the .jdt) that is not marked
//     deleted; record k is message BaseMsgNum + k, whatever ActiveMsgs says.
//     Staged texts go after the end of the .jdt as found under the lock,
//     followed by a commit record (the index records to come and the base
//     state it belongs to: BaseMsgNum, the counters, where the post's
//     headers and texts start); the commit syncs the .jdt, writes the staged
//     headers, each marked deleted, right after the last header and syncs
//     the .jhr, writes all index records in one write and syncs the .jdx,
//     then clears the deleted marks in one write of the staged headers (the
//     post is stored from here), writes the fixed header with ActiveMsgs and
//     ModCounter raised, syncs, and cuts the commit record. So at every
//     point header records follow one another from byte 1024 and a header
//     no index record names is marked deleted. The next lock settles a
//     commit record only when it matches the base: with no index record
//     written it cuts the post's headers and texts away; with some or all
//     written (a torn tail, zeros included) it completes the index, clears
//     the marks and counts the post. It refuses a base whose index fails to
//     name a whole header not marked deleted after the last message (a lost
//     index), leaving it to repair. Reading never settles a record.
//   - *.MSG: a message is stored when a whole file (at least its header
//     record) has its number as its name, "N.msg". There is no lock; each
//     staged message is a temporary file. The commit makes them all durable
//     with one sync of the file system, renames each in turn to the next
//     free "N.msg" (so it appears whole or not at all, and no file is
//     overwritten) and syncs the directory once. A
//     message once named cannot be taken back (another program may have
//     read it): after a failure the messages named before it stay, the
//     temporary files go, and the abort syncs the directory.
//   - Packet: staged messages are packed and streamed, through a buffer, to
//     a temporary file the tosser ignores. The commit ends the packet, syncs
//     it, renames it to a new NNNNNNNN.pkt (never replacing a file) and syncs
//     the directory; when a step fails the temporary file and the new name
//     are removed. The abort drops the temporary file: a refused part means
//     no packet at all.
// A failure after a Squish or JAM commit point is reported with code
// followUpFailed: the post is stored and visible, and what is left undone is
// finished by the next lock.
// Once a message is refused, later ones are refused with the same status and
// closeArea commits nothing more and reports it.
#pragma once

#include <cstdint>
#include <span>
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

// What a caller may ask about one format; the format's table holds it.
struct AreaFormatInfo {
  AreaFormat id;  // which format this is
  // The mark before the path that names the format ("$BASE"); 0 for the
  // format of a path with none of the marks.
  char prefix;
  // A base: path plus each extension names one of its files. Otherwise path
  // is a directory and the extensions end the names of the files it holds.
  bool pathIsBase;
  std::span<const char* const> extensions;  // lower case; a file's name may have them in any case
  const char* originSuffix;                 // the area's origin file is path followed by this
  uint32_t firstNumber;                     // the lowest number a new message gets
  // openArea takes a PacketSetup (the packet's addressing, shown by a dry
  // run), and echomail needs an echo tag in it: nothing else names the echo.
  bool needsPacketSetup;
  int typeCode;            // the type code openArea takes for it, echomail flag removed
  bool takesEchomailFlag;  // kAreaTypeEchomail may be added to typeCode
};

// The formats, each once: Squish, *.MSG, JAM, packet.
std::vector<const AreaFormatInfo*> areaFormats();

// An area as the user names it: "$BASE" is the Squish base BASE, "!BASE" the
// JAM base BASE (either also when written with one of its extensions,
// "$news.sqd", "!news.JHR"); "@DIR" is a packet written into the directory
// DIR; anything else is a *.MSG directory. path is what openArea takes: the
// base without "$" or "!" and extension, the packet directory without "@",
// or the directory. A run parses its area once and passes the spec on.
struct AreaSpec {
  const AreaFormatInfo* format = nullptr;  // never null once parsed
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

// ---- the area table: echo tags and the areas they name

// One area of the table: "EchoArea: TAG AREA", "NetmailArea: AREA [TAG]", or
// an area a tosser's list (AreaList:) names. AREA is written as -M takes it.
struct AreaTableEntry {
  std::string tag;       // as written; tags match without regard to case
  std::string areaText;  // the area as -M takes it ("$base", "!base", "@dir", a directory)
  AreaSpec spec;
  bool netmail = false;
  std::string file;  // where the line stands, for messages and the area listing
  int line = 0;
  bool fromList = false;  // a tosser's list named it; an EchoArea: line replaces it
};

struct AreaTable {
  std::vector<AreaTableEntry> entries;  // EchoArea: and NetmailArea: lines first, then the lists'
  std::vector<std::string> notes;       // areas of a list that were skipped, and why
};

// The tag a NetmailArea: line without one gives its area.
constexpr const char* kDefaultNetmailTag = "NETMAIL";

// Each adds the area of one configuration line (its value, the file and
// line it stands in); code invalid, with "FILE:LINE" as the place, for a
// malformed line or a tag the table holds already. A list (AreaList:
// crashmail FILE or areasbbs FILE) adds its areas in a format this library
// writes, leaving out tags an EchoArea: line gave; notes says what it
// skipped. A list that cannot be read fails with its reason.
Status addEchoAreaLine(AreaTable* table, const std::string& value, const std::string& file, int line);
Status addNetmailAreaLine(AreaTable* table, const std::string& value, const std::string& file, int line);
Status addAreaList(AreaTable* table, const std::string& value, const std::string& file, int line);

// The entry of an echo tag (case ignored), or of the area a spec names (the
// same format and path); null when none.
const AreaTableEntry* findAreaByTag(const AreaTable& table, const std::string& tag);
const AreaTableEntry* findAreaBySpec(const AreaTable& table, const AreaSpec& spec);
const AreaTableEntry* findNetmailArea(const AreaTable& table);

// Reads only the area table lines (EchoArea:, NetmailArea:, AreaList:) of a
// configuration file, for programs that need no other setting.
Status readAreaTable(const std::string& configPath, AreaTable* table);

// Why an area cannot be written as the table names it, or ok: a directory
// area (*.MSG, a packet inbound) that is missing, a base whose folder is
// missing, or what checkAreaLook refuses. Code invalid.
Status checkAreaPlace(const AreaSpec& spec);
// A directory taken as an area of message files (*.MSG) that holds none of
// them but another format's files (packets, Squish or JAM base files) is
// another program's folder: refused with code invalid, the reason naming a
// file found and how to name that area instead. Any other area (a missing
// directory too: it may be new) is ok.
Status checkAreaLook(const AreaSpec& spec);
// "Squish", "JAM", "*.MSG", "packet": a format's name in listings.
const char* areaFormatName(const AreaFormatInfo& format);

// An echo tag as a packet's AREA line and a toss log take it: 1 to 71
// printable ASCII characters, no blank, colon, slash or backslash.
constexpr int kEchoTagLimit = 71;
bool isValidEchoTag(const std::string& tag);

// ---- writing

// How long a post waits for a lock another program holds, unless told.
constexpr int kDefaultLockWaitSeconds = 30;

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
  NetAddress from;   // our own address
  NetAddress to;     // the system whose tosser reads the packet
  char password[9];  // up to 8 characters; empty for none
  char echoTag[72];  // echomail: the AREA: tag, required
};

// Squish: path is the base without extension; its .sqd and .sqi must exist
// (any case). JAM: the same with .jhr, .jdt and .jdx. *.MSG: path is the
// directory, which must exist. Packet: path is the directory the packet goes
// into, which must exist, and packet gives its setup (required). *area is
// set only on success.
// lockWaitSeconds bounds the wait for a lock another program holds when
// opening needs a look under the lock (a base being created or changed), and
// when a message is staged without lockArea.
Status openArea(const char* path, int mode, int typeCode, Area** area, const PacketSetup* packet = nullptr,
                int lockWaitSeconds = kDefaultLockWaitSeconds);

// Takes the area for writing. Waits up to waitSeconds for a lock another
// program holds; then code busy, the reason naming the file and the wait. A
// caller that waits in steps (to tell the user why after the first one) gives
// the seconds it already waited, so that the reason counts the whole wait.
Status lockArea(Area* area, int waitSeconds = kDefaultLockWaitSeconds, int waitedSeconds = 0);

// mode 0 and number 0: a new message. nullptr only for other modes and numbers.
Message* createMessage(Area* area, int mode, uint32_t number);

// First call: append 0, header, no text, totalTextLength declared, control.
// Second call: append 1, no header, the text (lengths count its NUL).
Status writeMessage(Message* message, int append, const MessageHeader* header, const char* text, uint32_t textLength,
                    uint32_t totalTextLength, uint32_t controlLength, const char* control);

// Stages the message (see the write contract above). The handle is released
// either way.
Status closeMessage(Message* message);

// Commits every staged message (or aborts them after a refused message or a
// failed commit), ends the lock and releases the area. Succeeds when
// everything staged through the area is part of it and on stable storage;
// the area is released either way. A packet area writes its one packet here.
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

// A post a crash cut short, which the next post or repair settles: one
// sentence that says so, or empty. Reads only; list and show pass it on.
std::string pendingPost(Area* area);

// ---- repair (quillox-area repair)

struct RepairOptions {
  bool dryRun = false;  // work out and report the actions, change nothing
  bool backup = true;   // copy every file to FILE.bak (FILE.bak.N when taken) before changing it
  int lockWaitSeconds = kDefaultLockWaitSeconds;
};

struct RepairReport {
  std::vector<std::string> actions;  // one line per action, in plain words
  std::vector<std::string> lost;     // messages that could not be saved, by position
  std::vector<std::string> backups;  // the copies made, "FILE -> COPY"
  bool changeFailed = false;         // a backup or a change failed (the backups made stay)
};

// Makes a damaged Squish base, JAM base or *.MSG directory usable again under
// the lock a post takes, keeping every message a reader can still read.
// Fails with the reason when the area cannot be opened or locked, or when a
// change fails (report->changeFailed then set). Nothing to do is success with
// no actions. Packets are not areas that can be repaired (code invalid).
Status repairArea(const AreaSpec& spec, const RepairOptions& options, RepairReport* report);

// ---- packets (quillox-area show-packet)

// The packet header as read.
struct PacketSummary {
  NetAddress from{}, to{};                                             // zone and point as Type 2+ gives them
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
Status readPacketFile(const std::string& path, PacketSummary* summary, std::vector<PackedMessage>* messages);
