// The run sequence: settings from defaults, configuration file, text head and
// options; then the area is opened, locked, written and closed.
#include "app/run.h"

#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/fatal.h"
#include "app/settings.h"
#include "compose/part_writer.h"
#include "input/config_files.h"
#include "input/text_loader.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

const char* const bannerText =
    "\nQuillox 1.0/32 - the Fidonet/Squish Message Base Writer\n"
    "   Posts text files as echomail or netmail; -? lists the options.\n"
    "\n";

const char* const defaultOriginText = "Posted by Quillox, the message base writer";

AreaChoice chooseArea() {
  const std::string& area = settings.areaPath;
  if (!area.empty() && area[0] == '$') return {area.substr(1), areaTypeSquish};
  return {area, settings.isNetmail ? areaTypeMsgDir : areaTypeMsgDir | areaTypeEchomail};
}

// Ends a run whose area is open: the area is closed first, so that its lock
// ends and whatever was stored is flushed.
[[noreturn]] static void failWithArea(Area* area, const char* message, int code) {
  std::fflush(stdout);
  closeArea(area);
  closeApi();
  fatal(message, code);
}

void runPosting(int argc, char** argv) {
  std::fputs(bannerText, stdout);
  resetSettings();
  scanPathOptions(argc, argv);
  readConfigFile();
  if (!loadText()) fatal("\nError; Text file not found!\n\n", exitTextNotFound);
  applyOptionOverrides(argc, argv);

  if (settings.addressCount == 0) fatal("\nError; No address set!\n\n", exitNoAddress);
  if (settings.originText[0] == '\0' && !readOriginFile())
    boundedCopy(settings.originText, defaultOriginText, originLimit);

  ApiStartup startup{0, settings.myAddress.zone};
  openApi(&startup);
  AreaChoice choice = chooseArea();
  Area* area = openArea(choice.path.c_str(), areaOpenExisting, choice.typeCode);
  if (!area) fatal("\nError; Message base open failed!\n\n", exitAreaFailed);

  switch (lockArea(area)) {
    case AreaLock::locked: break;
    case AreaLock::busy:
      failWithArea(area, "\nError; Message base is locked by another program!\n\n", exitAreaFailed);
    case AreaLock::failed:
      failWithArea(area, "\nError; Message base could not be locked!\n\n", exitAreaFailed);
  }

  // A refused write, or a close that cannot flush, means the text is not
  // safely posted: exit 5, and the text file is kept even with -K.
  if (!writeParts(area))
    failWithArea(area, "\nError; Message base write failed!\n\n", exitWriteFailed);
  if (!closeArea(area)) {
    closeApi();
    fatal("\nError; Message base write failed!\n\n", exitWriteFailed);
  }
  closeApi();

  if (settings.killText) removeFile(settings.textPath);
  std::fputs("\nDone!\n", stdout);
  std::fflush(stdout);
  std::exit(exitDone);
}
