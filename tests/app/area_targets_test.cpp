// Which area and tag each -E (or -M, or a netmail post) resolves to, for
// configurations that give the table as EchoArea: lines, as a tosser's list
// of either format, or both; and the table lines and tags that are refused.
#include "app/area_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/settings.h"
#include "input/config_files.h"
#include "input/input_findings.h"
#include "tests/support/test_support.h"

namespace {

// "D" in a fixture stands for the scratch folder.
std::string placed(std::string text, const std::string& dir) {
  // Replaces the D and keeps the slash: with "/tmp/x", "$D/sq" becomes "$/tmp/x/sq". Moving on by
  // dir.size() skips the inserted path, so a "D/" inside it is not replaced again. A word that
  // ends in a capital D before a slash would be changed too.
  for (size_t at = 0; (at = text.find("D/", at)) != std::string::npos; at += dir.size()) text.replace(at, 1, dir);
  return text;
}

// One line for each form the cases ask about: quoted and bare names, lower-case keywords, an area
// with no type or path (PASS.THRU), a pattern with %a and a LOCALAREA. LOCAL.STATS lies in D/msg
// here but in !D/jam/stats in areas.bbs, so the resolved area shows which list was read.
const char* const kCrashmailPrefs =
    "; crashmail.prefs as crashmail reads it\n"
    "AKA 2:240/5\n"
    "AREA \"BAD\" 2:240/5 MSG \"D/bad\"\n"
    "NETMAIL \"NETMAIL\" 2:240/5 MSG \"D/net\"\n"
    "AREA \"DEFAULT_A\" 2:240/5 JAM \"D/jam/%a\"\n"
    "AREA \"NODE.NEWS\" 2:240/5 JAM \"D/jam/news\"\n"
    "EXPORT 2:240/1\n"
    "area LOCAL.STATS 2:240/5 msg D/msg\n"
    "AREA PASS.THRU 2:240/5\n"
    "LOCALAREA LOCAL.ONLY 2:240/5 JAM \"D/jam/local\"\n";

const char* const kAreasBbs =
    "Example BBS ! Sysop\n"
    "; PATH TAG links\n"
    "$D/sq/news NODE.NEWS 2:240/1\n"
    "!D/jam/stats LOCAL.STATS\n"
    "D/msg LOCAL.ECHO 2:240/1 2:240/2\n"
    "#D/pass PASS.THRU 2:240/1\n";

// What one PostTarget should hold. The area is written with "D" and goes through placed before it
// is compared; the tags are compared as they stand. The two tags differ for netmail, where the
// netmail area has an empty echoTag and a tossTag.
struct Resolved {
  std::string area;
  std::string echoTag;
  std::string tossTag;
};

// The tables below fill this by position, so a new or moved field means changing each of their
// entries.
struct Case {
  const char* what;
  std::string config;              // lines after "Address:"
  std::vector<std::string> tags;   // -E
  std::string areaPath;            // -M
  bool netmail;                    // -N
  std::vector<Resolved> expected;  // empty: refused
  std::string refusal;             // part of the reason when refused
};

// GoogleTest builds a new fixture and runs SetUp for each TEST_F, but the cases inside one test
// share its folder and the lists written here.
struct AreaTargetsTest : ::testing::Test {
  ScratchDir dir;
  void SetUp() override {
    // The areas that should resolve need their folders. "gone" and "nofolder" are left out on
    // purpose, for the cases that expect a refusal. "sq/old" is missing too, so the spelling
    // "$D//sq/./old/../news.SQD" has to match without that folder on disk.
    for (const char* folder : {"jam", "sq", "msg", "in", "net", "bad"}) makeDirs(dir / folder);
    writeFile(dir / "crashmail.prefs", placed(kCrashmailPrefs, dir.path));
    writeFile(dir / "areas.bbs", placed(kAreasBbs, dir.path));
    // A hub links an area to many nodes, all on the area's line.
    std::string links;
    // The links come to 1892 characters: 9 of 8, 90 of 9 and 101 of 10.
    for (int node = 1; node <= 200; node++) links += " 2:240/" + std::to_string(node);
    // NODE.NEWS follows the long line so that a case can check that the line after it is still
    // read as a line of its own.
    writeFile(dir / "hub.bbs", placed("Hub BBS\nD/msg LOCAL.ECHO" + links + "\n$D/sq/news NODE.NEWS\n", dir.path));
    // crashmail keeps a netmail area for each of its addresses.
    writeFile(dir / "two-aka.prefs", placed("AKA 2:240/5\nAKA 2:241/7\nNETMAIL \"NETMAIL\" 2:240/5 MSG \"D/net\"\n"
                                            "NETMAIL \"NET.241\" 2:241/7 MSG \"D/msg\"\n",
                                            dir.path));
  }

  // The configuration read as the run reads it, then the options.
  Status resolve(const Case& c, std::vector<PostTarget>* targets, InputFindings* findings) {
    // The settings are global and the tests call this in a loop; without the reset, one case's
    // table and options would reach the next.
    resetSettings();
    // The configuration lies beside the lists, which some cases name without a folder, as in
    // "AreaList: areasbbs areas.bbs".
    settings.configPath = dir / "q.cfg";
    writeFile(settings.configPath, placed("Address: 2:240/5\n" + c.config, dir.path));
    // A refused table line does not make the read itself fail; the refusal waits in
    // settings.areaTableRefusal, so the read is expected to succeed in the refusal cases as well.
    Status read = readConfigFile(findings);
    EXPECT_TRUE(read.ok()) << read.reason;
    if (!settings.areaTableRefusal.ok()) return settings.areaTableRefusal;
    // The options go in after the read, as the read may set the same fields.
    settings.echoTags = c.tags;
    // An empty areaPath means no -M and leaves in place what an Area: line of the configuration
    // set.
    if (!c.areaPath.empty()) settings.areaPath = placed(c.areaPath, dir.path);
    settings.isNetmail = c.netmail;
    return chooseTargets(targets, findings);
  }
};

TEST_F(AreaTargetsTest, EachConfigurationResolvesToItsAreaAndTag) {
  // These are q.cfg:2 and q.cfg:3 wherever a case starts with them; a Tag: line added behind them
  // is q.cfg:4.
  const std::string echoAreas = "EchoArea: LOCAL.STATS !D/jam/stats\nEchoArea: NODE.NEWS $D/sq/news\n";
  // Targets are expected in the order of the -E tags, with the tag spelled as in the table:
  // "local.stats" gives LOCAL.STATS. The area keeps the spelling it was given, so -M with "D/msg/"
  // keeps its last slash while its tag is still found as LOCAL.ECHO.
  const std::vector<Case> cases = {
      {"EchoArea lines, tags in any case",
       echoAreas,
       {"local.stats", "NODE.NEWS"},
       "",
       false,
       {{"!D/jam/stats", "LOCAL.STATS", "LOCAL.STATS"}, {"$D/sq/news", "NODE.NEWS", "NODE.NEWS"}},
       ""},
      {"an area in double quotes, a packet inbound",
       "EchoArea: FIDO.ANNOUNCE \"@D/in\"\n",
       {"FIDO.ANNOUNCE"},
       "",
       false,
       {{"@D/in", "FIDO.ANNOUNCE", "FIDO.ANNOUNCE"}},
       ""},
      {"crashmail: JAM and *.MSG areas, quoted or not, keywords in any case",
       "AreaList: crashmail crashmail.prefs\n",
       {"NODE.NEWS", "LOCAL.STATS", "BAD"},
       "",
       false,
       {{"!D/jam/news", "NODE.NEWS", "NODE.NEWS"}, {"D/msg", "LOCAL.STATS", "LOCAL.STATS"}, {"D/bad", "BAD", "BAD"}},
       ""},
      {"crashmail: a local area, which crashmail does not toss",
       "AreaList: crashmail crashmail.prefs\n",
       {"LOCAL.ONLY"},
       "",
       false,
       {{"!D/jam/local", "LOCAL.ONLY", "LOCAL.ONLY"}},
       ""},
      {"crashmail: a pass-through area is not in the table",
       "AreaList: crashmail crashmail.prefs\n",
       {"PASS.THRU"},
       "",
       false,
       {},
       "-EPASS.THRU: no such echo tag"},
      {"crashmail: a pattern for new areas is not in the table",
       "AreaList: crashmail crashmail.prefs\n",
       {"DEFAULT_A"},
       "",
       false,
       {},
       "-EDEFAULT_A: no such echo tag"},
      {"areasbbs: $, ! and plain paths",
       "AreaList: areasbbs D/areas.bbs\n",
       {"NODE.NEWS", "LOCAL.STATS", "LOCAL.ECHO"},
       "",
       false,
       {{"$D/sq/news", "NODE.NEWS", "NODE.NEWS"},
        {"!D/jam/stats", "LOCAL.STATS", "LOCAL.STATS"},
        {"D/msg", "LOCAL.ECHO", "LOCAL.ECHO"}},
       ""},
      {"areasbbs: the first line is no area, # passes through",
       "AreaList: areasbbs areas.bbs\n",
       {"PASS.THRU"},
       "",
       false,
       {},
       "no such echo tag"},
      {"areasbbs: a line with more links than fit a read buffer",
       "AreaList: areasbbs hub.bbs\n",
       {"LOCAL.ECHO", "NODE.NEWS"},
       "",
       false,
       {{"D/msg", "LOCAL.ECHO", "LOCAL.ECHO"}, {"$D/sq/news", "NODE.NEWS", "NODE.NEWS"}},
       ""},
      {"an EchoArea line after the list wins over it",
       "AreaList: crashmail crashmail.prefs\nEchoArea: NODE.NEWS @D/in\n",
       {"NODE.NEWS", "LOCAL.STATS"},
       "",
       false,
       {{"@D/in", "NODE.NEWS", "NODE.NEWS"}, {"D/msg", "LOCAL.STATS", "LOCAL.STATS"}},
       ""},
      {"an EchoArea line before the list wins over it",
       "EchoArea: NODE.NEWS @D/in\nAreaList: areasbbs areas.bbs\n",
       {"NODE.NEWS", "LOCAL.STATS"},
       "",
       false,
       {{"@D/in", "NODE.NEWS", "NODE.NEWS"}, {"!D/jam/stats", "LOCAL.STATS", "LOCAL.STATS"}},
       ""},
      {"-M naming a base of the table takes its tag, not Tag:",
       echoAreas + "Tag: NODE.NEWS\n",
       {},
       "!D/jam/stats.jhr",
       false,
       {{"!D/jam/stats.jhr", "LOCAL.STATS", "LOCAL.STATS"}},
       ""},
      {"-M naming a base of the table by another spelling",
       echoAreas,
       {},
       "$D//sq/./old/../news.SQD",
       false,
       {{"$D//sq/./old/../news.SQD", "NODE.NEWS", "NODE.NEWS"}},
       ""},
      {"-M naming a directory of the list, with a trailing slash",
       "AreaList: areasbbs areas.bbs\n",
       {},
       "D/msg/",
       false,
       {{"D/msg/", "LOCAL.ECHO", "LOCAL.ECHO"}},
       ""},
      {"-M outside the table keeps Tag:",
       echoAreas + "Tag: OTHER.ECHO\n",
       {},
       "$D/sq/other",
       false,
       {{"$D/sq/other", "OTHER.ECHO", "OTHER.ECHO"}},
       ""},
      {"netmail with no area goes into the netmail area, its tag for the toss log",
       "NetmailArea: D/net\n",
       {},
       "",
       true,
       {{"D/net", "", "NETMAIL"}},
       ""},
      {"the netmail area of the list, by its tag",
       "AreaList: crashmail crashmail.prefs\n",
       {"netmail"},
       "",
       true,
       {{"D/net", "", "NETMAIL"}},
       ""},
      {"a list with a netmail area for each address: the first takes netmail with no area",
       "AreaList: crashmail two-aka.prefs\n",
       {},
       "",
       true,
       {{"D/net", "", "NETMAIL"}},
       ""},
      {"a list's other netmail area, by its tag",
       "AreaList: crashmail two-aka.prefs\n",
       {"NET.241"},
       "",
       true,
       {{"D/msg", "", "NET.241"}},
       ""},
      {"a NetmailArea line wins over the list's netmail areas",
       "AreaList: crashmail two-aka.prefs\nNetmailArea: @D/in NET.OUT\n",
       {},
       "",
       true,
       {{"@D/in", "", "NET.OUT"}},
       ""},
      {"netmail into an inbound, with its own tag",
       "NetmailArea: @D/in NET.OUT\n",
       {},
       "",
       true,
       {{"@D/in", "", "NET.OUT"}},
       ""},
      {"netmail outside the table tells no tag",
       "NetmailArea: D/net\nTag: SOME.ECHO\n",
       {},
       "D/msg",
       true,
       {{"D/msg", "SOME.ECHO", ""}},
       ""},
      {"the netmail area without -N", "NetmailArea: D/net\n", {"NETMAIL"}, "", false, {}, "give -N"},
      {"an echo with -N", echoAreas, {"NODE.NEWS"}, "", true, {}, "goes into the netmail area"},
      {"an unknown tag", echoAreas, {"NODE.NEWS", "NO.SUCH"}, "", false, {}, "-ENO.SUCH: no such echo tag"},
      {"a tag named twice", echoAreas, {"NODE.NEWS", "node.news"}, "", false, {}, "given twice"},
      {"a *.MSG area that is missing",
       "EchoArea: GONE.ECHO D/gone\n",
       {"GONE.ECHO"},
       "",
       false,
       {},
       "q.cfg:2: GONE.ECHO: D/gone: no such directory"},
      {"a base whose folder is missing",
       "EchoArea: GONE.ECHO $D/nofolder/base\n",
       {"GONE.ECHO"},
       "",
       false,
       {},
       "no such folder for the base"},
  };
  for (const Case& c : cases) {
    // Adds the case's description to a failure message, since all cases fail at the same few
    // lines.
    SCOPED_TRACE(c.what);
    std::vector<PostTarget> targets;
    InputFindings findings;
    Status status = resolve(c, &targets, &findings);
    // A refused case ends here; its targets are not looked at.
    if (c.expected.empty()) {
      EXPECT_FALSE(status.ok());
      // A part of the reason is enough, but it has to be there: a refusal for another cause fails
      // the case. It goes through placed because reasons carry real paths.
      EXPECT_NE(status.reason.find(placed(c.refusal, dir.path)), std::string::npos) << status.reason;
      continue;
    }
    // An ASSERT leaves the whole test, so the cases after this one do not run; the EXPECT checks
    // let the loop go on.
    ASSERT_TRUE(status.ok()) << status.reason;
    // Must come before the loop, which uses the same index for both lists.
    ASSERT_EQ(targets.size(), c.expected.size());
    for (size_t i = 0; i < targets.size(); i++) {
      EXPECT_EQ(targets[i].areaText, placed(c.expected[i].area, dir.path)) << i;
      EXPECT_EQ(targets[i].echoTag, c.expected[i].echoTag) << i;
      EXPECT_EQ(targets[i].tossTag, c.expected[i].tossTag) << i;
    }
  }
}

TEST_F(AreaTargetsTest, TableLinesThatAreRefusedNameTheirFileAndLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"EchoArea: NODE.NEWS\n", "q.cfg:2: EchoArea: takes an echo tag and an area"},
      {"EchoArea: NODE.NEWS D/msg extra\n", "q.cfg:2: EchoArea: takes"},
      {"EchoArea: BAD:TAG D/msg\n", "q.cfg:2: \"BAD:TAG\" is no echo tag"},
      {"EchoArea: NODE.NEWS D/msg\n;\nEchoArea: node.news D/sq\n", "q.cfg:4: echo tag node.news given twice (first at"},
      {"NetmailArea: D/net\nNetmailArea: D/msg\n", "q.cfg:3: a second netmail area"},
      {"EchoArea: NETMAIL D/msg\nNetmailArea: D/net\n", "q.cfg:3: echo tag NETMAIL given twice"},
      {"AreaList: fastecho D/areas\n", "q.cfg:2: AreaList: takes a format (crashmail or areasbbs)"},
      {"AreaList: crashmail D/missing.prefs\n", "q.cfg:2: D/missing.prefs"},
      {"AreaList: areasbbs D/twice.bbs\n", "twice.bbs:3: echo tag node.news given twice (first at D/twice.bbs:2)"},
      {"AreaList: areasbbs D/short.bbs\n", "short.bbs:2: an AREAS.BBS line is PATH TAG"},
      {"EchoArea: NODE.NEWS \"$D/sq/news\n", "q.cfg:2: a double quote is not closed"},
      {"AreaList: crashmail D/open.prefs\n", "open.prefs:3: a double quote is not closed"},
  };
  writeFile(dir / "open.prefs",
            placed("AKA 2:240/5\nSYSOP \"Sysop\n AREA NODE.NEWS 2:240/5 JAM \"D/jam/news\n", dir.path));
  writeFile(dir / "twice.bbs", placed("BBS\nD/msg NODE.NEWS\n$D/sq/news node.news\n", dir.path));
  // A path with no tag after it. The text holds no "D/", so it needs no placed.
  writeFile(dir / "short.bbs", "BBS\nlonely\n");
  for (const auto& [config, reason] : cases) {
    SCOPED_TRACE(config);
    std::vector<PostTarget> targets;
    InputFindings findings;
    // With no tag, no path and no netmail, the options add no refused tag of their own; the reason
    // checked below must come from the table.
    Status status = resolve(Case{"", config, {}, "", false, {}, ""}, &targets, &findings);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.reason.find(placed(reason, dir.path)), std::string::npos) << status.reason;
  }
}

TEST_F(AreaTargetsTest, AListAreaAnEchoAreaLineReplacesIsNotedBeforeOrAfterTheList) {
  // The slash binds before the plus, so this reads "<dir>/areas.bbs:3: NODE.NEWS is taken from
  // <dir>/q.cfg:"; the line number and " instead" are added in the loop.
  const std::string note = dir / "areas.bbs:3: NODE.NEWS is taken from " + dir / "q.cfg:";
  // The second string is the line of EchoArea: in q.cfg: 2 when it comes before AreaList:, 3 when
  // it comes after.
  for (const auto& [config, line] : std::vector<std::pair<std::string, std::string>>{
           {"EchoArea: NODE.NEWS @D/in\nAreaList: areasbbs areas.bbs\n", "2"},
           {"AreaList: areasbbs areas.bbs\nEchoArea: NODE.NEWS @D/in\n", "3"}}) {
    SCOPED_TRACE(config);
    std::vector<PostTarget> targets;
    InputFindings findings;
    // The replaced list entry is no error: the run must succeed, and the replacement is told in a
    // note.
    ASSERT_TRUE(resolve(Case{"", config, {"NODE.NEWS"}, "", false, {}, ""}, &targets, &findings).ok());
    ASSERT_EQ(targets.size(), 1u);
    // The area must be that of the EchoArea line, with its "@" kept, and not "$D/sq/news" from the
    // list.
    EXPECT_EQ(targets[0].areaText, "@" + dir / "in");
    std::vector<std::string> notes = settings.areaTable.notes;
    // Looks for the note anywhere in the list, so other notes and their order do not matter.
    EXPECT_NE(std::find(notes.begin(), notes.end(), note + line + " instead"), notes.end())
        << ::testing::PrintToString(notes);
  }
}

TEST_F(AreaTargetsTest, ATagOrHeadAreaTheTableOverridesIsNamedInAWarning) {
  // Both objects are used by all the calls in this test, so findings is emptied before each later
  // resolve.
  std::vector<PostTarget> targets;
  InputFindings findings;
  // Tag: is on q.cfg:2 and EchoArea: on q.cfg:3; the warning has to name both, the ignored line
  // first.
  Status status =
      resolve(Case{"", "Tag: WRONG.TAG\nEchoArea: NODE.NEWS $D/sq/news\n", {"NODE.NEWS"}, "", false, {}, ""}, &targets,
              &findings);
  ASSERT_TRUE(status.ok()) << status.reason;
  // Stops the test when there is no warning, as the next check reads the first one.
  ASSERT_EQ(findings.warnings.size(), 1u);
  EXPECT_EQ(findings.warnings[0],
            dir / "q.cfg:2: Tag: WRONG.TAG ignored: NODE.NEWS is the tag of this area (" + dir / "q.cfg:3)");

  // Tag: names no netmail area, so netmail overrides none.
  for (const std::vector<std::string>& tags : {std::vector<std::string>{}, std::vector<std::string>{"NETMAIL"}}) {
    findings = InputFindings{};
    status = resolve(Case{"", "Tag: WRONG.TAG\nNetmailArea: D/net\n", tags, "", true, {}, ""}, &targets, &findings);
    ASSERT_TRUE(status.ok()) << status.reason;
    // The size printed on a failure tells the rounds apart: 0 is without -E, 1 is with NETMAIL.
    EXPECT_EQ(findings.warnings, std::vector<std::string>{}) << tags.size();
  }

  // The same tag in another case is no override.
  findings = InputFindings{};
  // Still one target with the table's tag, but "node.news" and "NODE.NEWS" count as equal, so
  // there is nothing to warn of.
  status = resolve(Case{"", "Tag: node.news\nEchoArea: NODE.NEWS $D/sq/news\n", {"NODE.NEWS"}, "", false, {}, ""},
                   &targets, &findings);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(findings.warnings, std::vector<std::string>{});

  // An Area: of the head does not redirect -E; the configuration's default is no news.
  findings = InputFindings{};
  // Area: stands in q.cfg here, so -E passes over it without a warning.
  status = resolve(Case{"", "Area: D/msg\nEchoArea: NODE.NEWS $D/sq/news\n", {"NODE.NEWS"}, "", false, {}, ""},
                   &targets, &findings);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(findings.warnings, std::vector<std::string>{});
  settings.areaSource = "news.txt:3";
  status = chooseTargets(&targets, &findings);
  ASSERT_TRUE(status.ok());
  // findings was not emptied, but the check above showed it had no warnings, so this one comes
  // from the second call.
  ASSERT_EQ(findings.warnings.size(), 1u);
  // The warning gives the source as it was set and the area as its full path.
  EXPECT_EQ(findings.warnings[0], "news.txt:3: Area: " + dir / "msg ignored: -E names the areas");
}

}  // namespace
