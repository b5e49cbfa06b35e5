// The run sequence: settings from defaults, configuration file, text head and
// options; then the area is opened, locked, written and closed. Every failure
// ends here, through the one table in run_failures.cpp.
#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/area_targets.h"
#include "app/command_line.h"
#include "app/dry_run.h"
#include "app/run_checks.h"
#include "app/run_failures.h"
#include "app/run_log.h"
#include "app/text_claim.h"
#include "app/toss_notice.h"
#include "compose/msgid_sequencer.h"
#include "compose/part_writer.h"
#include "compose/post_plan.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "input/body_guard.h"
#include "input/config_files.h"
#include "input/input_findings.h"
#include "input/recode.h"
#include "input/text_loader.h"
#include "msgbase/msgbase.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "quillox_version.h"

const char* const kBannerText = "\nQuillox " QUILLOX_VERSION
                                "/32 - the Fidonet/Squish Message Base Writer\n"
                                "   Posts text files as echomail or netmail; -? lists the options.\n"
                                "\n";

const char* const kVersionLine = "quillox " QUILLOX_VERSION "\n";

const char* const defaultOriginText = "Posted by Quillox, the message base writer";

// The run's settings before any area is chosen: each area of a post starts from them.
AreaChoice chooseArea() {
  AreaSpec spec = parseAreaSpec(settings.areaPath);
  return {spec, areaTypeCode(spec, settings.isNetmail != 0)};
}

// A packet goes from our address to PacketTo: (our own tosser by default).
static PacketSetup packetSetup() {
  PacketSetup setup{};
  setup.from = settings.myAddress;
  setup.to = settings.packetToSet ? settings.packetTo : settings.myAddress;
  boundedCopy(setup.password, settings.packetPassword, kPacketPasswordLimit);
  boundedCopy(setup.echoTag, settings.echoTag, kTagLimit);
  return setup;
}

// A base found damaged or unwritable under the lock is refused as unopenable.
static RunFailure lockFailure(const Status& status) {
  if (status.code == StatusCode::busy) return RunFailure::locked;
  if (status.code == StatusCode::denied) return RunFailure::openFailed;  // not this user's to write
  if (status.code == StatusCode::corrupt || status.code == StatusCode::invalid) return RunFailure::openFailed;
  return RunFailure::lockFailed;
}

// Text a POSIX shell reads back as it is: in single quotes, each ' as '\''.
// "$z2" keeps its dollar and "!" starts no history expansion.
static std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file of the base (its name with one of its format's extensions) that is
// not there while another one is: a lost index, which repair rebuilds. A base
// with none of its files is no base (an origin file beside it is none of
// them), and repair cannot help it.
static bool lostBaseFile(const Status& status, const AreaSpec& area) {
  const std::string& base = area.path;
  std::string stem = base.substr(base.find_last_of('/') + 1);
  if (status.code != StatusCode::notFound || stem.empty() || status.reason.compare(0, base.size() + 1, base + ".") != 0)
    return false;
  std::string folder = parentDirectory(base);
  std::vector<std::string> names;
  if (!listDirectory(folder, &names).ok()) return false;
  for (const std::string& name : names)
    for (const char* extension : area.format->extensions)
      if (equalsIgnoringCase(name, stem + extension) && isRegularFile(folder + "/" + name)) return true;
  return false;
}

// A damaged base, or one that lost a file, is refused; the reason also says
// how to get it back, in words a shell takes as they are.
static Status withRepairHint(Status status, const AreaSpec& area) {
  if (status.code == StatusCode::corrupt || (area.format->pathIsBase && lostBaseFile(status, area)))
    status.reason += "; to fix it, run: quillox-area repair " + shellQuoted(settings.areaPath);
  return status;
}

// Takes the lock, waiting up to LockWait: seconds. After the first second
// the sysop (or cron's mail) learns why the run is waiting.
static Status lockWithNotice(Area* area) {
  int wait = settings.lockWaitSeconds;
  int first = wait < 1 ? wait : 1;
  Status status = lockArea(area, first);
  if (status.code != StatusCode::busy || wait <= 1) return status;
  printReason("quillox",
              settings.areaPath + ": locked by another program; waiting up to " + std::to_string(wait) + " s");
  std::fflush(stderr);
  return lockArea(area, wait - first, first);  // the busy reason counts the whole wait
}

static RunFailure recodeFailure(const Status& status) {
  if (status.code == StatusCode::noMemory) return RunFailure::outOfMemory;
  if (status.code == StatusCode::notFound) return RunFailure::unknownCharset;
  return RunFailure::notConvertible;
}

// No configuration anywhere: the run goes on with the built-in settings, and
// standard error says where it looked, so a file in the wrong place is found.
static void tellConfigPlacesSearched(const std::string& besideProgram) {
  std::string places;
  for (const std::string& path : configCandidates(besideProgram)) places += (places.empty() ? "" : ", ") + path;
  std::fflush(stdout);
  std::fprintf(stderr, "quillox: no configuration file found; searched %s\n", places.c_str());
  std::fflush(stderr);
}

static RunFailure textFailure(const Status& status) {
  if (status.code == StatusCode::noMemory) return RunFailure::outOfMemory;
  if (status.code == StatusCode::invalid) return RunFailure::noBody;
  return RunFailure::textNotFound;
}

// One area's post as it ended: its exit code, and whether it holds the post.
struct AreaOutcome {
  int exitCode = kExitDone;
  bool stored = false;
};

static AreaOutcome failedArea(RunFailure failure, const Status& why) {
  AreaOutcome outcome;
  outcome.exitCode = reportFailure(failure, why);
  if (settings.quiet) silenceStandardOutput();  // the next area's post is quiet again
  return outcome;
}

// Ends one area's post whose area is open: the area is closed first, so that
// its lock ends and whatever was stored is flushed.
static AreaOutcome failedWithArea(Area* area, RunFailure failure, const Status& why) {
  flushConsole();
  (void)closeArea(area);  // it takes back what is staged; the failure to report is `why`
  closeApi();
  return failedArea(failure, why);
}

// For several areas the worst outcome decides the exit code: a refused
// write first (a base may want a look), then an area that could not be
// opened or locked, bad settings, unreadable files, then a post that stood
// with a failed follow-up, then success.
static int worseExitCode(int a, int b) {
  const int order[] = {kExitWriteFailed, kExitAreaFailed,     kExitNoAddress, kExitTextNotFound,
                       kExitNoText,      kExitFollowUpFailed, kExitHelp,      kExitDone};
  for (int code : order)
    if (a == code || b == code) return code;
  return a;
}

// Banner, command line, configuration, head and text, then the options on
// top. Ends the run on a file that cannot be read.
static void readRunInputs(int argc, char** argv, InputFindings* findings) {
  answerInfoRequests(argc, argv);
  if (asksForQuiet(argc, argv)) silenceStandardOutput();
  showOnConsole("%s", kBannerText);
  resetSettings();
  Status status = scanPathOptions(argc, argv);
  if (status.code == StatusCode::noMemory) endRun(RunFailure::outOfMemory, status);
  if (!status.ok()) {
    restoreStandardOutput();
    if (!status.reason.empty()) printReason("quillox", status.reason);
    std::fflush(stderr);
    showHelp();
  }
  // -C and $QUILLOX_CONFIG name a file that must be there: posting with the
  // built-in sender and origin because of a typo is a wrong post.
  bool configNamed = namesConfigFile(argc, argv) || !environmentValue("QUILLOX_CONFIG").empty();
  std::string besideProgram = settings.configPath;
  if (!namesConfigFile(argc, argv)) settings.configPath = searchConfigFile(besideProgram);
  status = readConfigFile(findings);
  if (!status.ok() && (status.code != StatusCode::notFound || configNamed))
    endRun(RunFailure::configUnreadable, status);
  if (!status.ok()) tellConfigPlacesSearched(besideProgram);
  // -H: the sysop's head comes before the text, which is all body.
  if (!settings.headPath.empty()) {
    status = loadHeadFile(settings.headPath, findings);
    if (!status.ok())
      endRun(status.code == StatusCode::noMemory ? RunFailure::outOfMemory : RunFailure::textNotFound, status);
  }
  // -K: the text is claimed before it is read, so that two runs given the
  // same text post it once.
  Status claimed;
  if (asksToKillText(argc, argv) && !settings.textPath.empty() && settings.textPath != kStandardInputName) {
    claimed = claimTextFile();
    if (claimed.code == StatusCode::busy) endRun(RunFailure::textBusy, claimed);
  }
  status = loadText(findings);
  // A text another run posted and deleted is not posted again, even when a
  // new one stands under its name by now (the next run claims that one).
  if (claimed.code == StatusCode::notFound) endRun(RunFailure::textNotFound, claimed);
  if (!status.ok()) endRun(textFailure(status), status);
  applyOptionOverrides(argc, argv, findings);
}

// The values every area's post shares, and the areas themselves, before
// anything is written: a bad line or tag refuses the whole run.
static std::vector<PostTarget> checkRunInputs(InputFindings* findings) {
  Status status = checkAddresses(*findings);
  if (!status.ok()) endRun(RunFailure::invalidAddress, status);
  status = checkValues(*findings);
  if (!status.ok()) endRun(RunFailure::invalidValue, status);
  if (!settings.areaTableRefusal.ok()) endRun(RunFailure::areaTableInvalid, settings.areaTableRefusal);

  if (settings.addressCount == 0)
    endRun(RunFailure::noAddress,
           failure(StatusCode::invalid, "",
                   "no own address: give -A or an Address: line in " + settings.configPath + " or the text head"));
  std::vector<PostTarget> targets;
  status = chooseTargets(&targets, findings);
  if (!status.ok()) endRun(RunFailure::notAnArea, status);
  return targets;
}

// The settings of one area's post: the run's, with the area and its tag.
static void startAreaSettings(const PostSettings& run, const PostTarget& target) {
  settings = run;
  settings.areaPath = target.areaText;
  boundedCopy(settings.echoTag, target.echoTag.c_str(), kTagLimit);
  textStore.nextLine = 0;
}

// What one area's post is made of before its area is opened.
struct AreaPost {
  AreaChoice choice;
  RecodeReport recode;
  PostPlan plan;
};

// Tag, origin, charsets and serials of one area's post. The text is
// converted and guarded with the first area; the later ones convert only
// their fields. Failures of the text itself end the run.

static bool prepareAreaPost(AreaPost* post, bool first, AreaOutcome* outcome) {
  const AreaChoice& choice = post->choice;
  // In a packet the tag is the only thing that names the echo.
  if (choice.area.format->needsPacketSetup && !settings.isNetmail && settings.echoTag[0] == '\0') {
    *outcome = failedArea(RunFailure::noEchoTag, failure(StatusCode::invalid, "",
                                                         "echomail into a packet needs its echo tag: give a Tag: "
                                                         "line in " +
                                                             settings.configPath + " or the text head"));
    return false;
  }
  if (settings.originText[0] == '\0') {
    Status status = readOriginFile(choice.area);
    if (status.code == StatusCode::notFound) {
      boundedCopy(settings.originText, defaultOriginText, kOriginLimit);
    } else if (!status.ok()) {
      *outcome = failedArea(RunFailure::originUnreadable, status);
      return false;
    }
  }
  // The settings are final: the text goes into the area's charset before
  // parts are planned on its stored bytes.
  Status status = recodePosting(&post->recode, first);
  if (!status.ok() && first) endRun(recodeFailure(status), status);
  if (!status.ok()) {
    *outcome = failedArea(recodeFailure(status), status);
    return false;
  }
  // After the conversion, on the lines as they are stored.
  if (first) status = guardBodyLines(!settings.isNetmail);
  if (!status.ok()) endRun(RunFailure::outOfMemory, status);

  // Each area's post is planned once, on the lines as they are stored (its
  // origin and tag make its trailer). Its serials are the node's: taken
  // before the area is touched, so an unusable sequencer leaves everything
  // as it was. A dry run makes the same checks, without writing the new value.
  post->plan = planPost();
  status = settings.dryRun ? checkSequencer(sequencerPath(), settings.sequencerPath.empty())
                           : reserveMsgidSerials(post->plan.parts.partCount, &post->plan.serials);
  if (!status.ok()) {
    *outcome = failedArea(RunFailure::sequencerFailed, status);
    return false;
  }
  return true;
}

// The area is opened to prove it is there, never locked or written. A
// dry run exists to be read: -Q does not hide it.
static AreaOutcome showAreaDryRun(Area* area, const AreaPost& post, const PostTarget& target,
                                  const InputFindings& findings) {
  (void)closeArea(area);  // nothing staged: there is nothing to commit or lose
  closeApi();
  restoreStandardOutput();
  showDryRun(post.choice.area, targetOrigin(target), post.plan, post.recode, findings);
  flushConsole();
  // What the real run would find after its post, it says here too.
  std::vector<std::string> warnings = tossNoticeProblems(target.tossTag);
  for (const std::string& warning : warnings) printReason("quillox", warning);
  std::fflush(stderr);
  if (settings.quiet) silenceStandardOutput();
  AreaOutcome outcome;
  outcome.exitCode = warnings.empty() ? kExitDone : kExitFollowUpFailed;
  return outcome;
}

// -K after the last area: the text goes only when every area holds all of it.
static void killPostedText(std::vector<std::string>* warnings) {
  Status status;
  // A text posted in part is kept: deleting it would lose the rest.
  int32_t notPosted = textStore.lineCount - textStore.nextLine;
  if (textStore.cutShort)
    warnings->push_back(settings.textPath + ": only its first " + std::to_string(kMaxTextLines) +
                        " lines were posted; the text file is kept (-K)");
  else if (notPosted > 0)
    warnings->push_back(settings.textPath + ": " + std::to_string(notPosted) +
                        " line(s) did not fit into the one message (-S0); the text file is kept (-K)");
  else if (!(status = deleteClaimedText()).ok())
    warnings->push_back(status.reason);
}

// The post is stored; what follows cannot undo it. A step that fails is a
// warning and exit code 7: a text that -K could not delete is told, not
// hidden, or the next scheduled run would post it again. A base that
// stored the post but failed a step after its commit is one of them: the
// post is visible, so posting it again would post it twice.
static AreaOutcome finishAreaPost(const Status& closed, uint32_t firstNumber, const std::vector<uint32_t>& serials,
                                  const PostTarget& target, bool killText) {
  std::vector<std::string> warnings;
  if (!closed.ok()) warnings.push_back(closed.reason);
  if (killText) killPostedText(&warnings);
  tellTosser(target.tossTag, &warnings);
  std::string outcome = postedOutcome(firstNumber, serials);
  for (const std::string& warning : warnings) outcome += "; follow-up failed: " + warning;
  Status logged = appendRunLog(outcome);
  if (!logged.ok()) warnings.push_back(logged.reason);

  showOnConsole("\nDone!\n");
  flushConsole();
  for (const std::string& warning : warnings) printReason("quillox", warning);
  std::fflush(stderr);
  AreaOutcome done;
  done.stored = true;
  done.exitCode = warnings.empty() ? kExitDone : kExitFollowUpFailed;
  return done;
}

// One area's post, all or nothing on its own: open, lock, write, close,
// then its follow-ups. killText: this is the last area and every one before
// it holds the post.
static AreaOutcome postIntoArea(const PostTarget& target, bool first, bool killText, const InputFindings& findings) {
  AreaOutcome outcome;
  AreaPost post;
  post.choice = chooseArea();
  if (!prepareAreaPost(&post, first, &outcome)) return outcome;
  const AreaChoice& choice = post.choice;
  ApiStartup startup{0, settings.myAddress.zone};
  openApi(&startup);
  PacketSetup setup = packetSetup();
  Area* area = nullptr;
  Status status = openArea(choice.area.path.c_str(), kAreaOpenExisting, choice.typeCode, &area,
                           choice.area.format->needsPacketSetup ? &setup : nullptr, settings.lockWaitSeconds);
  if (!status.ok()) {
    closeApi();
    return failedArea(RunFailure::openFailed, withRepairHint(status, choice.area));
  }
  if (settings.dryRun) return showAreaDryRun(area, post, target, findings);

  status = lockWithNotice(area);
  if (!status.ok()) return failedWithArea(area, lockFailure(status), withRepairHint(status, choice.area));
  uint32_t firstNumber = settings.logPath.empty() ? 0 : firstNewNumber(area, *choice.area.format);

  // A refused write, or a close that cannot flush, means the text is not
  // safely posted: exit 5, and the text file is kept even with -K.
  std::vector<uint32_t> storedSerials;
  status = writeParts(area, post.plan, &storedSerials);
  // A base this user may not write could not be opened for the post at all.
  if (!status.ok())
    return failedWithArea(area, status.code == StatusCode::denied ? RunFailure::openFailed : RunFailure::writeFailed,
                          status);
  status = closeArea(area);
  closeApi();
  if (!status.ok() && status.code != StatusCode::followUpFailed) return failedArea(RunFailure::writeFailed, status);
  return finishAreaPost(status, firstNumber, storedSerials, target,
                        killText && settings.killText && settings.textPath != kStandardInputName);
}

void runPosting(int argc, char** argv) {
  InputFindings findings;  // refusals and warnings, from every file and option read
  readRunInputs(argc, argv, &findings);
  std::vector<PostTarget> targets = checkRunInputs(&findings);
  const PostSettings run = settings;  // each area's post starts from these
  int exitCode = kExitDone;
  bool everyAreaTookIt = true;
  for (size_t i = 0; i < targets.size(); i++) {
    if (targets.size() > 1)
      showOnConsole("\nPosting into %s (%s)\n", targets[i].tossTag.c_str(), targets[i].areaText.c_str());
    startAreaSettings(run, targets[i]);
    AreaOutcome outcome = postIntoArea(targets[i], i == 0, i + 1 == targets.size() && everyAreaTookIt, findings);
    everyAreaTookIt = everyAreaTookIt && outcome.stored;
    exitCode = i == 0 ? outcome.exitCode : worseExitCode(exitCode, outcome.exitCode);
  }
  if (!everyAreaTookIt && settings.killText && !settings.dryRun && settings.textPath != kStandardInputName &&
      targets.size() > 1) {
    printReason("quillox", settings.textPath + ": not every area took the text; the text file is kept (-K)");
    std::fflush(stderr);
  }
  std::exit(exitCode);
}
