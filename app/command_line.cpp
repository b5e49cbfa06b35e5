// The command line, read in two passes: paths first (they decide which files
// are read), every other option after the files (so options win).
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/run.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "input/control_line.h"
#include "input/input_findings.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

// Only "-" starts an option: on Linux an argument that starts with "/" is a path.
bool isOption(const char* argument) { return argument[0] == '-'; }

char optionLetter(const char* argument) { return asciiLower(argument[1]); }

// -S: blanks and tabs, one sign, digits; 0 to 16 kept, a number out of range
// is the default (12), no digits at all 0. Digits beyond what fits are still
// read, so a huge number counts as too big. *asWritten is false when the
// value was not just a number from 0 to 16 (or nothing, which means 0).
int readSplitSize(const char* text, bool* asWritten) {
  const char* start = text;
  while (*text == ' ' || *text == '\t') text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  const char* digits = text;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; text++)
    if (value <= 1000) value = value * 10 + (*text - '0');
  if (negative) value = -value;
  bool inRange = value >= 0 && value <= 16;
  *asWritten = inRange && *text == '\0' && (text > digits || *start == '\0');
  return inRange ? int(value) : kDefaultSplitKb;
}

// A value an option took otherwise than written: said on standard error and
// listed by the dry run.
void warnOption(InputFindings* findings, const char* argument, const std::string& what) {
  warnInput(findings, std::string(argument) + ": " + what);
}

// The whole value is judged: a cut could turn a refused value into an address.
bool parseAddressOption(const char* argument, NetAddress* target, InputFindings* findings) {
  if (parseNetAddress(argument + 2, target)) return true;
  Refusal refused;
  refused.source = std::string(argument, 2);
  refused.value = argument + 2;
  keepRefusal(findings, refused);
  return false;
}

// The directory of the program's own path, with its trailing separator.
std::string directoryOf(const std::string& path) {
  size_t last = path.find_last_of("/\\");
  if (last == std::string::npos) {
    // A drive without directory ("C:prog") keeps the drive.
    return (path.size() >= 2 && path[1] == ':') ? path.substr(0, 2) : std::string();
  }
  return path.substr(0, last + 1);
}

// Why argument i is refused, naming it. A value typed apart from its letter
// ("-S 4") is the usual slip, so that pair is named together.
Status refusedArgument(char** argv, int i) {
  std::string argument = argv[i];
  if (!isOption(argv[i])) {
    const char* before = i > 1 ? argv[i - 1] : nullptr;
    if (before && isOption(before) && before[1] != '\0' && before[2] == '\0' &&
        std::strchr("acefjmnprst", optionLetter(before))) {
      std::string both = std::string(before) + " " + argument;
      return failure(StatusCode::invalid, "\"" + both + "\"",
                     "a value follows its letter directly, as in " + std::string(before) + argument);
    }
    return failure(StatusCode::invalid, "\"" + argument + "\"", "not an option (options start with -)");
  }
  if (argument.size() < 2) return failure(StatusCode::invalid, "\"" + argument + "\"", "an option letter is missing");
  return failure(StatusCode::invalid, "\"" + argument + "\"", "no such option; -h lists them");
}

}  // namespace

void showHelp(int exitCode) {
  std::fputs(
      "    Syntax:  Quillox [-switch -switch ... ]\n"
      "\n"
      "\t -T<name>    Text file path and name\n"
      "\t -T-         Read the text from standard input\n"
      "\t -C<name>    Optional configuration file path and name\n"
      "\t -M<name>    Message area path and name override\n"
      "\t -E<tag>     Post into the area of this echo tag (may be repeated)\n"
      "\t -J<subj>    Message subject override (use _ for space)\n"
      "\t -A<addr>    Set my aka to address\n"
      "\t -F<name>    Set name as From:-Name\n"
      "\t -N<addr>    Netmail format - Send to address\n"
      "\t -S[##]      Split long messages to ## Kb size (0 - 16)\n"
      "\t -R<name>    Name of charset used (eg. Latin-1)\n"
      "\t -P<attr>    Message attributes: c h f k p r u (as Attr:)\n"
      "\t -K          Kill text file after processing\n"
      "\t -B          The whole text is body (no head of control lines)\n"
      "\t -H<name>    Head of control lines from this file; the whole text is body\n"
      "\t -D          Dry run: show the parts, write nothing\n"
      "\t -Q          Quiet: no output unless something fails\n"
      "\t -?          Program help screen\n"
      "\t -h, --help  Program help screen (exit code 0)\n"
      "\t --version   Program version\n"
      "\n",
      stdout);
  std::fflush(stdout);
  std::exit(exitCode);
}

void answerInfoRequests(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    if (argument == "--version") {
      std::fputs(kVersionLine, stdout);
      std::fflush(stdout);
      std::exit(kExitDone);
    }
    if (argument == "--help" || (argument.size() == 2 && isOption(argv[i]) && optionLetter(argv[i]) == 'h')) {
      std::fputs(kBannerText, stdout);
      showHelp(kExitDone);
    }
  }
}

bool asksForQuiet(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (isOption(argv[i]) && optionLetter(argv[i]) == 'q') return true;
  return false;
}

bool asksToKillText(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (isOption(argv[i]) && optionLetter(argv[i]) == 'k') return true;
  return false;
}

bool namesConfigFile(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (isOption(argv[i]) && optionLetter(argv[i]) == 'c') return true;
  return false;
}

Status scanPathOptions(int argc, char** argv) {
  if (!partBuffer) partBuffer = static_cast<char*>(std::malloc(size_t(kPartBufferSize)));
  if (!partBuffer) return failure(StatusCode::noMemory, "", "no memory for the part buffer");
  std::memset(partBuffer, 0, size_t(kPartBufferSize));

  settings.textPath.clear();
  settings.headPath.clear();
  settings.areaPath.clear();
  settings.originText[0] = '\0';

  settings.programDirectory = directoryOf(programPath(argc > 0 ? argv[0] : nullptr));
  ensureTrailingSeparator(settings.programDirectory);
  settings.configPath = settings.programDirectory + "Quillox.Cfg";

  resetNamesAndSubject();

  bool namesArea = false, namesTag = false;
  for (int i = 1; i < argc; i++) {
    const char* argument = argv[i];
    if (!isOption(argument)) return refusedArgument(argv, i);
    const char* value = argument[1] ? argument + 2 : argument + 1;
    switch (optionLetter(argument)) {
      case 'c': settings.configPath = value; break;
      case 't': settings.textPath = value; break;
      case 'b': settings.wholeTextIsBody = 1; break;
      case 'h':  // -h alone asks for help (answerInfoRequests); -H<file> names a head
        settings.headPath = value;
        settings.wholeTextIsBody = 1;
        break;
      case 'd': settings.dryRun = 1; break;
      case 'q': settings.quiet = 1; break;
      case 'e':
        // "-E NODE.NEWS" is named as the pair it is.
        if (*value == '\0' && i + 1 < argc && !isOption(argv[i + 1])) return refusedArgument(argv, i + 1);
        if (*value == '\0')
          return failure(StatusCode::invalid, "\"" + std::string(argument) + "\"", "-E needs an echo tag");
        namesTag = true;
        break;
      case 'm': namesArea = true; break;
      case 'a':
      case 'f':
      case 'j':
      case 'k':
      case 'n':
      case 'p':
      case 'r':
      case 's': break;
      case '?': return Status{StatusCode::invalid, ""};  // asked for: no reason to give
      default: return refusedArgument(argv, i);
    }
  }
  // -M names one area by its path, -E areas by their tags: not both.
  if (namesArea && namesTag) return failure(StatusCode::invalid, "-E and -M", "name the area either way, not both");
  return {};
}

void applyOptionOverrides(int argc, char** argv, InputFindings* findings) {
  for (int i = 1; i < argc; i++) {
    const char* argument = argv[i];
    if (!isOption(argument) || argument[1] == '\0') continue;
    const char* value = argument + 2;
    switch (optionLetter(argument)) {
      case 'm':
        settings.areaPath = value;
        stripTrailingSeparators(settings.areaPath);
        settings.areaSource = "-M";
        break;
      case 'e': settings.echoTags.push_back(value); break;
      case 'j':
        boundedCopy(settings.subject, value, kTextFieldRoom);
        underscoresToSpaces(settings.subject);
        break;
      case 'a':
        if (parseAddressOption(argument, &settings.myAddress, findings)) settings.addressCount = 1;
        break;
      case 'f':
        boundedCopy(settings.fromName, value, kTextFieldRoom);
        underscoresToSpaces(settings.fromName);
        break;
      case 'n':
        if (parseAddressOption(argument, &settings.destAddress, findings)) settings.isNetmail = 1;
        break;
      case 's': {
        bool asWritten = true;
        settings.splitKb = readSplitSize(value, &asWritten);
        if (!asWritten)
          warnOption(findings, argument,
                     settings.splitKb == 0
                         ? std::string("not a size from 0 to 16; using 0 (one message, no split)")
                         : "not a size from 0 to 16; using " + std::to_string(settings.splitKb) + " KB");
        break;
      }
      case 'r':
        boundedCopy(settings.charsetName, value, kCharsetLimit);
        underscoresToSpaces(settings.charsetName);
        break;
      case 'k': settings.killText = 1; break;
      case 'p': {
        std::string letters = value;  // the letters are lower-cased in place
        std::string unknown = applyAttributeLetters(letters.data());
        if (!unknown.empty())
          warnOption(findings, argument,
                     "unknown attribute letter(s) \"" + unknown + "\" ignored (known: c f h k p r u)");
        break;
      }
      default: break;  // b, c, d, h, q, t: pass 1 has dealt with them
    }
  }
}
