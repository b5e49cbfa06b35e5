/*
 * Turns the area choices held in the shared settings into an ordered list of targets, one for each
 * area to post into. The -E tags come first, then the table's netmail area for netmail that names
 * no area, and last the single area given by path. Configuration, text head and options must all
 * have been applied before, because the choice reads their final values. The run later copies a
 * target's area and echo tag back into settings for that area's post.
 */
#include "app/area_targets.h"

#include <cstdio>

#include "core/settings.h"
#include "input/input_findings.h"
#include "platform/ascii.h"

namespace {

std::string placeOf(const AreaTableEntry& entry) { return entry.file + ":" + std::to_string(entry.line); }

// A setting the table overrides, named by the line it came from.
void warnOverridden(InputFindings* findings, const std::string& source, const std::string& what) {
  warnInput(findings, source + ": " + what);
}

// A Tag: that differs from the table's is the old habit of one tag for
// every area; the table knows the tag of the area written.
void warnTagOverridden(InputFindings* findings, const AreaTableEntry& entry) {
  if (settings.tagSource.empty() || settings.echoTag[0] == '\0' || equalsIgnoringCase(settings.echoTag, entry.tag))
    return;
  warnOverridden(findings, settings.tagSource,
                 std::string("Tag: ") + settings.echoTag + " ignored: " + entry.tag + " is the tag of this area (" +
                     placeOf(entry) + ")");
}

// The two tags can differ: a netmail area keeps the run's own echo tag, while the toss tag comes
// from the table for both kinds.
PostTarget fromEntry(const AreaTableEntry& entry) {
  PostTarget target;
  target.areaText = entry.areaText;
  target.inTable = true;
  target.entry = entry;
  target.tossTag = entry.tag;
  target.echoTag = entry.netmail ? std::string(settings.echoTag) : entry.tag;
  return target;
}

Status unusable(const AreaTableEntry& entry, const std::string& why) {
  return failure(StatusCode::invalid, placeOf(entry), entry.tag + ": " + why);
}

Status targetOfTag(const std::string& tag, PostTarget* target, InputFindings* findings) {
  const AreaTableEntry* entry = findAreaByTag(settings.areaTable, tag);
  if (!entry)
    return failure(
        StatusCode::invalid, "-E" + tag,
        "no such echo tag in the area table (EchoArea:, NetmailArea:, AreaList: in " + settings.configPath + ")");
  if (entry->netmail && !settings.isNetmail) return unusable(*entry, "the netmail area takes netmail: give -N");
  if (!entry->netmail && settings.isNetmail)
    return unusable(*entry, "an echo area; netmail (-N) goes into the netmail area");
  Status place = checkAreaPlace(entry->spec);
  if (!place.ok()) return unusable(*entry, place.reason);
  if (!entry->netmail) warnTagOverridden(findings, *entry);  // Tag: names echoes only
  *target = fromEntry(*entry);
  return {};
}

Status targetsOfTags(std::vector<PostTarget>* targets, InputFindings* findings) {
  // The head speaks for the text, not for where -E sends it.
  std::string configPlace = settings.configPath + ":";
  // A source that starts with the configuration path and a colon is replaced silently; another one
  // is warned about. With the path q.cfg, q.cfg:7 is silent and post.txt:2 warns. -M cannot arrive
  // here, as scanPathOptions refuses it beside -E.
  if (!settings.areaSource.empty() && settings.areaSource.compare(0, configPlace.size(), configPlace) != 0)
    warnOverridden(findings, settings.areaSource, "Area: " + settings.areaPath + " ignored: -E names the areas");
  for (size_t i = 0; i < settings.echoTags.size(); i++) {
    // NEWS and news count as the same tag, or one area would get the text twice. Targets found
    // earlier stay in the list on failure, so callers must go by the status.
    for (size_t j = 0; j < i; j++)
      if (equalsIgnoringCase(settings.echoTags[i], settings.echoTags[j]))
        return failure(StatusCode::invalid, "-E" + settings.echoTags[i], "echo tag given twice");
    PostTarget target;
    Status status = targetOfTag(settings.echoTags[i], &target, findings);
    if (!status.ok()) return status;
    targets->push_back(target);
  }
  return {};
}

}  // namespace

Status chooseTargets(std::vector<PostTarget>* targets, InputFindings* findings) {
  targets->clear();
  if (!settings.echoTags.empty()) return targetsOfTags(targets, findings);
  const AreaTable& table = settings.areaTable;
  const AreaTableEntry* netmail = findNetmailArea(table);
  // Netmail with no area named goes into the netmail area of the table.
  if (settings.areaPath.empty() && settings.isNetmail && netmail) {
    targets->push_back(fromEntry(*netmail));
    return {};
  }
  PostTarget target;
  target.areaText = settings.areaPath;
  AreaSpec spec = parseAreaSpec(settings.areaPath);
  Status look = checkAreaLook(spec);
  if (!look.ok()) return look;
  const AreaTableEntry* entry = spec.path.empty() ? nullptr : findAreaBySpec(table, spec);
  // An entry of the other kind is passed over: the path of an echo area given with -N goes on as
  // an area outside the table, with no toss tag.
  if (entry && entry->netmail == (settings.isNetmail != 0)) {
    if (!entry->netmail) warnTagOverridden(findings, *entry);
    target = fromEntry(*entry);
    target.areaText = settings.areaPath;  // as the user wrote it: messages name it so
  } else {
    target.echoTag = settings.echoTag;
    target.tossTag = settings.isNetmail ? "" : settings.echoTag;
  }
  targets->push_back(target);
  return {};
}

std::string targetOrigin(const PostTarget& target) {
  // Outside the table entry is never filled in, so its format pointer must not be followed.
  if (!target.inTable) return "";
  return "tag " + target.entry.tag + " from " + placeOf(target.entry) + " (" +
         areaFormatName(*target.entry.spec.format) + ")";
}
