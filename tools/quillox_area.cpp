// quillox-area: creates, lists, shows and checks message areas through the
// same library quillox writes with, for sysops and scripts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "msgbase/msgbase.h"
#include "quillox_version.h"

namespace {

// Scripts rely on these numbers, and usageText repeats them by hand, so change both together. Some
// serve more than one command: exitNoArea also covers a packet file that cannot be read, and
// exitProblems also covers a damaged packet and a repair that cannot decide.
enum AreaToolExit {
  exitOk = 0,
  exitUsage = 1,
  exitNoArea = 2,       // the area cannot be opened or created
  exitProblems = 3,     // check found damage
  exitNoMessage = 4,    // show: no message with that number
  exitRepairWrite = 5,  // repair: a backup or a change failed; the backups made stay
  exitRepairOpen = 6,   // repair: the area cannot be opened or locked, or a base file is no regular file
};

const char usageHead[] =
    "Usage: quillox-area [-n] [--wait SECONDS] COMMAND AREA [NUMBER]\n"
    "       quillox-area [--dry-run] [--no-backup] [--wait SECONDS] repair AREA\n"
    "       quillox-area show-packet FILE\n"
    "       quillox-area [-C FILE] areas\n"
    "\n"
    "Commands:\n";

const char usageTail[] =
    "\n"
    "AREA is a Squish base when it starts with \"$\" (the path of the base without\n"
    "extension, e.g. $/fido/msgs/news), a JAM base when it starts with \"!\"\n"
    "(e.g. !/fido/jam/news), otherwise a directory of *.MSG files.\n"
    "(\"@DIR\", a packet written into DIR, is not an area to read: use show-packet.)\n"
    "In place of AREA, -ETAG names the area of an echo tag in quillox's area\n"
    "table (list, show, check, repair).\n"
    "\n"
    "Options:\n"
    "  -n                 a *.MSG directory holds netmail: zones and points are read\n"
    "                     from its INTL, FMPT and TOPT lines, and 1.msg is a message.\n"
    "                     Without -n it is read as echomail: 1.msg is the scanner's\n"
    "                     high-water mark and is not listed. Squish and JAM bases\n"
    "                     ignore -n.\n"
    "  -C FILE            the quillox configuration whose area table -E and areas\n"
    "                     read; default $QUILLOX_CONFIG, else\n"
    "                     ~/.config/quillox/quillox.cfg, else /etc/quillox.cfg\n"
    "  --dry-run          repair: say what would be done, change nothing (check\n"
    "                     is not run: opening the area could change it)\n"
    "  --no-backup        repair: make no FILE.bak copies\n"
    "  --wait SECONDS     how long to wait when another program holds the area's\n"
    "                     lock (repair, create, and a base that must be looked at\n"
    "                     under the lock), 0 to 3600 seconds; default 30\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "Exit codes: 0 ok, 1 usage error, 2 area cannot be opened or created,\n"
    "3 check found problems, 4 no such message. show-packet: 2 the file cannot\n"
    "be read, 3 the packet is damaged (what could be read is shown first).\n"
    "repair: 0 repaired or nothing to do, 3 check still finds problems after the\n"
    "repair, or the repair cannot decide and changed nothing, 5 a write failed (the backups stay), 6 the area cannot "
    "be opened or\n"
    "locked, or a file of the base is not a regular file (the reason on standard\n"
    "error). areas: 2 the configuration or its area table cannot be read.\n";

struct ToolArgs {
  bool netmail = false;
  std::string configPath;  // -C; empty: searched for
  bool dryRun = false;
  bool noBackup = false;
  int waitSeconds = kDefaultLockWaitSeconds;
  std::vector<std::string> words;  // command, area, number
};

std::string usageText();

[[noreturn]] void usageError(const char* why) {
  std::fprintf(stderr, "quillox-area: %s\n\n%s", why, usageText().c_str());
  std::exit(exitUsage);
}

// A point of 0 is left out: zone 2, net 240, node 5 prints as 2:240/5, and with point 1 as
// 2:240/5.1.
void printAddress(const NetAddress& a) {
  std::printf("%u:%u/%u", a.zone, a.net, a.node);
  if (a.point) std::printf(".%u", a.point);
}

void printAddress(const uint8_t* field) { printAddress(readAddress(field)); }

// Prints the raw value first and then a name for each set bit, lowest bit first. The value
// 0x00000101 is followed by the names of bits 0 and 8.
void printAttributes(uint32_t attributes) {
  std::printf("Attributes: 0x%08X", attributes);
  for (int bit = 0; bit < 32; bit++) {
    if (!(attributes & (1u << bit))) continue;
    std::printf(" %s", attributeName(bit).c_str());
  }
  std::printf("\n");
}

// Message text with each CR (and a CR LF pair) shown as a line end.
void printText(const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r') {
      std::putchar('\n');
      // Skips the LF of a CR LF pair, which would otherwise print an empty line after each line.
      // "a\r\nb\rc" comes out as the three lines a, b and c. An LF with no CR before it takes the
      // other branch and is printed as it is.
      if (i + 1 < text.size() && text[i + 1] == '\n') i++;
    } else {
      std::putchar(text[i]);
    }
  }
  // Ends an unfinished last line so that whatever is printed next starts on its own line. The
  // empty test must come first, since back() on an empty string is undefined.
  if (!text.empty() && text.back() != '\r' && text.back() != '\n') std::putchar('\n');
}

// Opens the area named on the command line; on failure says why and gives
// null. Opening a base may look at it under the lock (a base another program
// is changing, an interrupted post to finish), so it waits as told.
Area* openForReading(const std::string& name, const ToolArgs& args) {
  AreaSpec spec = parseAreaSpec(name);
  Area* area = nullptr;
  Status status = openArea(spec.path.c_str(), kAreaOpenExisting, areaTypeCode(spec, args.netmail), &area, nullptr,
                           args.waitSeconds);
  if (!status.ok()) printReason("quillox-area", "cannot open area " + name + ": " + status.reason);
  return area;
}

int createCommand(const std::string& name, const ToolArgs& args) {
  AreaSpec spec = parseAreaSpec(name);
  int type = areaTypeCode(spec, args.netmail);
  Area* area = nullptr;
  if (openArea(spec.path.c_str(), kAreaOpenExisting, type, &area, nullptr, args.waitSeconds).ok()) {
    (void)closeArea(area);  // opened to look: nothing staged, nothing to commit
    std::printf("Area exists: %s\n", name.c_str());
    return exitOk;
  }
  Status status = makeAreaParents(spec.path);
  if (status.ok()) status = openArea(spec.path.c_str(), kAreaCreate, type, &area, nullptr, args.waitSeconds);
  if (status.ok()) status = closeArea(area);
  if (!status.ok()) {
    printReason("quillox-area", "cannot create area " + name + ": " + status.reason);
    return exitNoArea;
  }
  std::printf("Created area: %s\n", name.c_str());
  return exitOk;
}

// "YYYY-MM-DD HH:MM" of a packed DOS date, for the table.
std::string tableDate(const uint8_t* stamp) {
  DateParts d = decodeDateStamp(readDateStamp(stamp));
  char text[32];
  // The padded fields give 16 characters for a four-digit year, which is the width the date column
  // has in the 80-column table.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", d.year, d.month, d.day, d.hours, d.minutes);
  return text;
}

// Cuts a field to width characters, marking the cut with "~".
std::string fitted(const char* text, size_t width) {
  std::string field = text;
  // With a width of 16, a name of 16 characters stays whole, and one of 17 keeps its first 15 and
  // gets "~" as the sixteenth. The width must be at least 1, because width - 1 would wrap around
  // at 0.
  if (field.size() > width) field = field.substr(0, width - 1) + "~";
  return field;
}

// A post a crash cut short is not shown until the next post or repair
// settles it; a reader should know why.
void notePendingPost(Area* area) {
  std::string pending = pendingPost(area);
  if (!pending.empty()) printReason("quillox-area", "note: " + pending);
}

// On a terminal: aligned columns with a header within 80 columns. Piped: one
// tab-separated line per message, whole fields, for scripts.
int listCommand(Area* area) {
  notePendingPost(area);
  std::vector<uint32_t> numbers;
  Status status = listMessages(area, &numbers);
  if (!status.ok()) {
    printReason("quillox-area", "cannot list the area: " + status.reason);
    return exitNoArea;
  }
  bool table = isatty(1) == 1;
  // 6 + 1 + 16 + 1 + 16 + 1 + 22 + 1 + 16 = 80
  if (table) std::printf("%6s %-16s %-16s %-22s %s\n", "Number", "From", "To", "Subject", "Date");
  for (uint32_t number : numbers) {
    StoredMessage m;
    if (!readMessage(area, number, &m).ok()) {
      std::printf(table ? "%6u (unreadable)\n" : "%u\t(unreadable)\n", number);
      continue;
    }
    if (table)
      std::printf("%6u %-16s %-16s %-22s %s\n", number, fitted(m.header.fromName, 16).c_str(),
                  fitted(m.header.toName, 16).c_str(), fitted(m.header.subject, 22).c_str(),
                  tableDate(m.header.dateWritten).c_str());
    else
      std::printf("%u\t%s\t%s\t%s\t%s\n", number, m.header.fromName, m.header.toName, m.header.subject,
                  fidoDateString(readDateStamp(m.header.dateWritten)).c_str());
  }
  return exitOk;
}

// A message number of 1 or more; anything else is a usage error.
uint32_t parseNumber(const std::string& text) {
  char* end = nullptr;
  unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  // strtoull alone would take leading spaces and a sign, and would turn "-1" into a huge number,
  // so the first character must be a digit. "12x" fails because end stops at the x. A number too
  // large for strtoull comes back as its maximum, which the UINT32_MAX test refuses. That test
  // also keeps the cast below from cutting off bits.
  if (text.empty() || *end != '\0' || text[0] < '0' || text[0] > '9' || number == 0 || number > UINT32_MAX)
    usageError("NUMBER must be a message number (1 or more)");
  return uint32_t(number);
}

void printMessage(const StoredMessage& m) {
  const MessageHeader& h = m.header;
  std::printf("Number: %u\n", m.number);
  // A UMSGID of 0 means there is none to show, so the line is left out.
  if (m.umsgid) std::printf("UMSGID: %u\n", m.umsgid);
  std::printf("From: %s, ", h.fromName);
  printAddress(h.origin);
  std::printf("\nTo: %s, ", h.toName);
  printAddress(h.destination);
  std::printf("\nSubject: %s\n", h.subject);
  std::printf("Written: %s\n", fidoDateString(readDateStamp(h.dateWritten)).c_str());
  std::printf("Arrived: %s\n", fidoDateString(readDateStamp(h.dateArrived)).c_str());
  printAttributes(readU32(h.attributes));
  std::printf("Control:\n");
  size_t start = 0;
  while (start < m.control.size()) {
    // Control lines are run together, each led by a 0x01 byte. Searching from start + 1 passes
    // over the mark that opens the current piece, and it makes every round move forward. For
    // "\x01ONE\x01TWO" next is 4 and then 8, and the output is ^AONE and ^ATWO.
    size_t next = m.control.find('\x01', start + 1);
    if (next == std::string::npos) next = m.control.size();
    std::string piece = m.control.substr(start, next - start);
    // Drops the raw mark, since the visible ^A stands in for it. A first piece without a mark is
    // printed whole, with ^A before it like the others.
    if (!piece.empty() && piece[0] == '\x01') piece.erase(0, 1);
    std::printf("^A%s\n", piece.c_str());
    start = next;
  }
  std::printf("Text:\n");
  printText(m.text);
}

int showCommand(Area* area, uint32_t number) {
  notePendingPost(area);
  StoredMessage m;
  Status status = readMessage(area, number, &m);
  if (!status.ok()) {
    printReason("quillox-area", "no message " + std::to_string(number) + ": " + status.reason);
    return exitNoMessage;
  }
  printMessage(m);
  return exitOk;
}

int showPacketCommand(const std::string& path) {
  PacketSummary p;
  std::vector<PackedMessage> messages;
  Status status = readPacketFile(path, &p, &messages);
  if (!status.ok() && status.code != StatusCode::corrupt) {
    printReason("quillox-area", "cannot read packet " + path + ": " + status.reason);
    return exitNoArea;
  }
  if (status.ok() || !messages.empty()) {
    std::printf("Packet: %s\n", path.c_str());
    std::printf("Type: %s (capability word 0x%04X)\n", p.type2plus ? "2+" : "2", p.capabilityWord);
    std::printf("From: ");
    printAddress(p.from);
    std::printf("\nTo: ");
    printAddress(p.to);
    std::printf("\nCreated: %04d-%02d-%02d %02d:%02d:%02d\n", p.year, p.month, p.day, p.hour, p.minute, p.second);
    std::printf("Product: 0x%04X, revision %d.%d\n", p.productCode, p.revisionMajor, p.revisionMinor);
    std::printf("Password: %s\n", p.password.empty() ? "(none)" : p.password.c_str());
    std::printf("Messages: %zu\n", messages.size());
  }
  for (const PackedMessage& m : messages) {
    std::printf("\n");
    std::printf("Area: %s\n", m.echoTag.empty() ? "(netmail)" : m.echoTag.c_str());
    printMessage(m.stored);
  }
  if (!status.ok()) {
    std::printf("Damaged: %s\n", status.reason.c_str());
    return exitProblems;
  }
  return exitOk;
}

// Declared ahead because repairCommand ends by running the check.
int checkCommand(Area* area);

// Repairs, then shows what check finds in the area as it now is. A dry run
// stops after its plan: opening the area for the check would finish what an
// interrupted post left (put back a trim, complete an index write).
int repairCommand(const std::string& name, const ToolArgs& args) {
  RepairOptions options;
  options.dryRun = args.dryRun;
  options.backup = !args.noBackup;
  options.lockWaitSeconds = args.waitSeconds;
  RepairReport report;
  Status status = repairArea(parseAreaSpec(name), options, &report);
  for (const std::string& line : report.backups) std::printf("copied %s\n", line.c_str());
  for (const std::string& line : report.actions) std::printf("%s\n", line.c_str());
  for (const std::string& line : report.lost) std::printf("%s\n", line.c_str());
  if (!status.ok()) {
    printReason("quillox-area", "cannot repair area " + name + ": " + status.reason);
    if (report.changeFailed) return exitRepairWrite;
    // Damage the repair cannot decide on: it changed nothing and says why.
    return status.code == StatusCode::corrupt ? exitProblems : exitRepairOpen;
  }
  if (report.actions.empty() && report.lost.empty()) std::printf("Nothing to repair\n");
  if (args.dryRun) {
    std::printf("Dry run: nothing was changed\n");
    return exitOk;
  }
  Area* area = openForReading(name, args);
  if (!area) return exitProblems;
  int code = checkCommand(area);
  (void)closeArea(area);  // opened for reading: nothing staged, nothing to commit
  return code;
}

int checkCommand(Area* area) {
  std::vector<std::string> problems = checkArea(area);
  for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
  // Notes are printed but do not count as problems: an area with notes alone still ends with exit
  // 0.
  for (const std::string& note : areaNotes(area)) std::printf("note: %s\n", note.c_str());
  if (!problems.empty()) {
    std::printf("%zu problem(s) found\n", problems.size());
    return exitProblems;
  }
  std::printf("No problems found\n");
  return exitOk;
}

// Whole seconds in decimal digits, 0 to an hour, as quillox's LockWait: line.
int parseSeconds(const std::string& text) {
  char* end = nullptr;
  unsigned long seconds = std::strtoul(text.c_str(), &end, 10);
  // The limit of four characters also keeps strtoul far from overflow. "0030" is taken as 30,
  // "00030" is refused for its length and "3601" for its value. As in parseNumber, the first
  // character must be a digit, which shuts out signs and spaces.
  if (text.empty() || text.size() > 4 || *end != '\0' || text[0] < '0' || text[0] > '9' || seconds > 3600)
    usageError("--wait takes whole seconds from 0 to 3600");
  return int(seconds);
}

ToolArgs parseArgs(int argc, char** argv) {
  ToolArgs args;
  for (int i = 1; i < argc; i++) {
    std::string word = argv[i];
    if (word == "-h" || word == "--help" || word == "-?") {
      std::fputs(usageText().c_str(), stdout);
      std::exit(exitOk);
    }
    if (word == "--version") {
      std::fputs("quillox-area " QUILLOX_VERSION "\n", stdout);
      std::exit(exitOk);
    }
    if (word == "-n")
      args.netmail = true;
    else if (word == "-C" || (word.size() > 2 && word.compare(0, 2, "-C") == 0))
      args.configPath = word == "-C" ? (i + 1 < argc ? argv[++i] : "") : word.substr(2);
    else if (word.size() > 2 && word.compare(0, 2, "-E") == 0)
      args.words.push_back(word);  // an area named by its echo tag
    else if (word == "--dry-run")
      args.dryRun = true;
    else if (word == "--no-backup")
      args.noBackup = true;
    else if (word == "--wait" || word.rfind("--wait=", 0) == 0)
      args.waitSeconds = parseSeconds(word == "--wait" ? (i + 1 < argc ? argv[++i] : "") : word.substr(7));
    else if (word.size() > 1 && word[0] == '-')
      usageError(("unknown option " + word).c_str());
    else
      args.words.push_back(word);
  }
  return args;
}

// ---- the area table

// The configuration quillox would read when no -C names one, as far as a
// program beside it knows: $QUILLOX_CONFIG, the user's, the system's.
std::string searchConfiguration() {
  const char* named = std::getenv("QUILLOX_CONFIG");
  if (named && *named) return named;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string user;
  if (xdg && *xdg)
    user = std::string(xdg) + "/quillox/quillox.cfg";
  else if (home && *home)
    user = std::string(home) + "/.config/quillox/quillox.cfg";
  if (!user.empty() && access(user.c_str(), R_OK) == 0) return user;
  return "/etc/quillox.cfg";
}

// The area table, or null having said why it cannot be read.
bool loadAreaTable(const ToolArgs& args, AreaTable* table) {
  std::string path = args.configPath.empty() ? searchConfiguration() : args.configPath;
  Status status = readAreaTable(path, table);
  if (!status.ok()) printReason("quillox-area", "cannot read the area table of " + path + ": " + status.reason);
  return status.ok();
}

// AREA as written, or the area of "-ETAG" (netmail read as such); empty
// having said why when the tag is unknown.
std::string areaOfWord(const std::string& word, ToolArgs* args) {
  if (word.compare(0, 2, "-E") != 0) return word;
  AreaTable table;
  if (!loadAreaTable(*args, &table)) return "";
  const AreaTableEntry* entry = findAreaByTag(table, word.substr(2));
  if (!entry) {
    printReason("quillox-area", "no echo tag " + word.substr(2) + " in the area table");
    return "";
  }
  if (entry->netmail) args->netmail = true;
  return entry->areaText;
}

// How many messages an area holds, or why that cannot be told.
std::string messageCount(const AreaTableEntry& entry, const ToolArgs& args) {
  if (entry.spec.format->needsPacketSetup) return "(an inbound for packets: not an area to read)";
  Area* area = nullptr;
  Status status = openArea(entry.spec.path.c_str(), kAreaOpenExisting, areaTypeCode(entry.spec, entry.netmail), &area,
                           nullptr, args.waitSeconds);
  if (!status.ok()) return "(cannot be read: " + status.reason + ")";
  std::vector<uint32_t> numbers;
  status = listMessages(area, &numbers);
  (void)closeArea(area);  // opened for reading: nothing staged, nothing to commit
  if (!status.ok()) return "(cannot be read: " + status.reason + ")";
  return std::to_string(numbers.size()) + " message(s)";
}

// One line per area: tag, format, area, messages, where the line stands;
// tab-separated. What a list left out goes to standard error as notes.
int areasCommand(const std::vector<std::string>&, ToolArgs& args) {
  AreaTable table;
  if (!loadAreaTable(args, &table)) return exitNoArea;
  for (const std::string& note : table.notes) printReason("quillox-area", "note: " + note);
  for (const AreaTableEntry& entry : table.entries) {
    std::string format = areaFormatName(*entry.spec.format);
    if (entry.netmail) format += " netmail";
    std::printf("%s\t%s\t%s\t%s\t%s:%d\n", entry.tag.c_str(), format.c_str(), entry.areaText.c_str(),
                messageCount(entry, args).c_str(), entry.file.c_str(), entry.line);
  }
  return exitOk;
}

// ---- the commands

// Opens the area of words[1] for a reading command; null having said why.
Area* openNamedArea(const std::vector<std::string>& words, ToolArgs& args) {
  std::string name = areaOfWord(words[1], &args);
  return name.empty() ? nullptr : openForReading(name, args);
}

int runReading(const std::vector<std::string>& words, ToolArgs& args, int (*command)(Area*, uint32_t)) {
  uint32_t number = words.size() > 2 ? parseNumber(words[2]) : 0;
  Area* area = openNamedArea(words, args);
  if (!area) return exitNoArea;
  int code = command(area, number);
  (void)closeArea(area);  // opened for reading: nothing staged, nothing to commit
  return code;
}

int createWords(const std::vector<std::string>& words, ToolArgs& args) { return createCommand(words[1], args); }
int listWords(const std::vector<std::string>& words, ToolArgs& args) {
  return runReading(words, args, [](Area* area, uint32_t) { return listCommand(area); });
}
int showWords(const std::vector<std::string>& words, ToolArgs& args) { return runReading(words, args, showCommand); }
int checkWords(const std::vector<std::string>& words, ToolArgs& args) {
  return runReading(words, args, [](Area* area, uint32_t) { return checkCommand(area); });
}
int repairWords(const std::vector<std::string>& words, ToolArgs& args) {
  std::string name = areaOfWord(words[1], &args);
  return name.empty() ? exitRepairOpen : repairCommand(name, args);
}
int showPacketWords(const std::vector<std::string>& words, ToolArgs&) { return showPacketCommand(words[1]); }

// Every command once: its name, the words after it, its lines of the usage
// text and what runs it.
struct ToolCommand {
  const char* name;
  size_t arguments;
  bool namesArea;  // the first argument is an AREA (checked, and opened by the library)
  const char* usage;
  int (*run)(const std::vector<std::string>& words, ToolArgs& args);
};

const ToolCommand kCommands[] = {
    {"create", 1, true,
     "  create AREA        make an empty area and any missing parent folders\n"
     "                     (an existing area is left as it is)\n",
     createWords},
    {"list", 1, true,
     "  list AREA          one line per message: number, from, to, subject, date;\n"
     "                     aligned columns on a terminal, tab-separated otherwise\n",
     listWords},
    {"show", 2, true, "  show AREA NUMBER   header, control lines (shown as ^A...) and text of a message\n", showWords},
    {"check", 1, true,
     "  check AREA         look for damage; lists each problem on its own line.\n"
     "                     A quillox-N.tmp file left by an interrupted append is\n"
     "                     noted but is no damage (it is never a message)\n",
     checkWords},
    {"repair", 1, true,
     "  repair AREA        make a damaged area usable again, under the lock a post\n"
     "                     takes, keeping every message that can still be read;\n"
     "                     one line per action, then what check finds. Each file\n"
     "                     is first copied to FILE.bak (FILE.bak.2, ... when taken)\n",
     repairWords},
    {"show-packet", 1, false,
     "  show-packet FILE   the header of a packet (.pkt) and every message in it,\n"
     "                     each as show prints it, with its echo tag\n",
     showPacketWords},
    {"areas", 0, false,
     "  areas              the area table of quillox's configuration (EchoArea:,\n"
     "                     NetmailArea:, AreaList:), one tab-separated line per\n"
     "                     area: tag, format, area, messages (or why they cannot\n"
     "                     be read), the file and line that names it\n",
     areasCommand},
};

std::string usageText() {
  std::string text = usageHead;
  for (const ToolCommand& command : kCommands) text += command.usage;
  return text + usageTail;
}

const ToolCommand* findCommand(const std::string& name) {
  for (const ToolCommand& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  ToolArgs args = parseArgs(argc, argv);
  if (args.words.empty()) usageError("no command given");
  const ToolCommand* command = findCommand(args.words[0]);
  if (!command) usageError(("unknown command " + args.words[0]).c_str());
  if (args.words.size() != command->arguments + 1)
    usageError(("wrong number of arguments for " + args.words[0]).c_str());
  if (command->namesArea && (args.words[1].empty() || args.words[1] == "$")) usageError("AREA is empty");
  ApiStartup startup{0, 0};
  openApi(&startup);
  int code = command->run(args.words, args);
  closeApi();
  return code;
}
