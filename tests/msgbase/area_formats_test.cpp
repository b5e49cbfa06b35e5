// The format tables: each format once under its own mark with every
// operation present, and what a table says about its files and numbers is
// what the format does on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "msgbase/area.h"
#include "msgbase/msgbase.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "tests/support/posting.h"
#include "tests/support/test_support.h"

namespace {

std::string marked(const AreaFormatInfo& info, const std::string& path) {
  return info.prefix ? std::string(1, info.prefix) + path : path;
}

std::string upper(std::string text) {
  for (char& c : text) c = asciiUpper(c);
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = asciiLower(c);
  return text;
}

TEST(AreaFormats, EachFormatOnceUnderItsOwnMarkWithEveryOperation) {
  std::vector<const AreaFormatInfo*> infos = areaFormats();
  ASSERT_EQ(infos.size(), 4u);
  std::set<AreaFormat> ids;
  std::set<char> prefixes;
  std::set<int> typeCodes;
  for (const AreaFormatInfo* info : infos) {
    SCOPED_TRACE(marked(*info, "AREA"));
    EXPECT_TRUE(ids.insert(info->id).second);
    EXPECT_TRUE(prefixes.insert(info->prefix).second);
    EXPECT_TRUE(typeCodes.insert(info->typeCode).second);
    AreaSpec spec = parseAreaSpec(marked(*info, "/fido/area"));
    EXPECT_EQ(spec.format, info);
    EXPECT_EQ(spec.path, "/fido/area");
    // An omitted slot of a table filled by name is null, not a compile error.
    const AreaFormatOps* ops = formatOps(info);
    ASSERT_NE(ops, nullptr);
    EXPECT_TRUE(ops->open && ops->lock && ops->stage && ops->commit && ops->abort && ops->close && ops->list &&
                ops->read && ops->check && ops->notes && ops->repair);
    EXPECT_NE(info->originSuffix, nullptr);
    EXPECT_FALSE(info->extensions.empty());
  }
  EXPECT_EQ(prefixes.count('\0'), 1u);  // a path without a mark has a format
}

// The syntax compares names in lower case with the table's extensions: one
// written otherwise would never match.
TEST(AreaFormats, ABaseNamedByAnyOfItsFilesIsTheBase) {
  for (const AreaFormatInfo* info : areaFormats()) {
    for (const char* extension : info->extensions) {
      std::string text = marked(*info, "/fido/area") + extension;
      SCOPED_TRACE(text);
      ASSERT_EQ(extension[0], '.');
      EXPECT_EQ(extension, lower(extension));
      std::string expected = info->pathIsBase ? "/fido/area" : std::string("/fido/area") + extension;
      EXPECT_EQ(parseAreaSpec(text).path, expected);
      EXPECT_EQ(parseAreaSpec(upper(text)).path, upper(expected));
    }
  }
}

class AreaFormatOnDisk : public ::testing::TestWithParam<const AreaFormatInfo*> {
 protected:
  ScratchDir root;
  const AreaFormatInfo& info = *GetParam();
  std::string dir = root / "area";
  std::string path = info.pathIsBase ? dir + "/base" : dir;

  // A base is made by openArea, a directory by the test.
  Status open(bool netmail, Area** area) {
    int mode = info.pathIsBase ? kAreaCreate : kAreaOpenExisting;
    PacketSetup setup{};
    setup.from = {2, 240, 5, 0};
    setup.to = {2, 240, 1, 0};
    std::strcpy(setup.echoTag, "TEST.ECHO");
    return openArea(path.c_str(), mode, areaTypeCode(parseAreaSpec(marked(info, path)), netmail), area,
                    info.needsPacketSetup ? &setup : nullptr);
  }
};

// The type code of each format, netmail or echomail, opens that format.
TEST_P(AreaFormatOnDisk, TypeCodeOpensTheFormatsOwnTable) {
  makeDirs(dir);
  for (bool netmail : {true, false}) {
    Area* area = nullptr;
    ASSERT_TRUE(open(netmail, &area).ok()) << netmail;
    EXPECT_EQ(&area->ops->info, &info) << netmail;
    ASSERT_TRUE(closeArea(area).ok());
  }
}

// A post into a new area gets the first number and leaves files with the
// table's extensions: what the run log and a look at a directory go by.
TEST_P(AreaFormatOnDisk, FirstPostGetsTheFirstNumberInFilesWithTheExtensions) {
  makeDirs(dir);
  Area* area = nullptr;
  ASSERT_TRUE(open(false, &area).ok());
  ASSERT_TRUE(lockArea(area).ok());
  ASSERT_TRUE(post(area, header("All", "first"), "", "Hello"));
  ASSERT_TRUE(closeArea(area).ok());

  std::vector<std::string> names;
  ASSERT_TRUE(listDirectory(dir, &names).ok());
  for (const char* extension : info.extensions) {
    bool found = false;
    for (const std::string& name : names)
      found =
          found || (info.pathIsBase ? name == std::string("base") + extension : endsWithIgnoringCase(name, extension));
    EXPECT_TRUE(found) << extension;
  }
  if (info.needsPacketSetup) return;  // a packet is read by its tosser, not listed
  ASSERT_TRUE(open(false, &area).ok());
  std::vector<uint32_t> numbers;
  EXPECT_TRUE(listMessages(area, &numbers).ok());
  ASSERT_TRUE(closeArea(area).ok());
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0], info.firstNumber);
}

std::string formatName(const ::testing::TestParamInfo<const AreaFormatInfo*>& p) {
  switch (p.param->id) {
    case AreaFormat::squish: return "Squish";
    case AreaFormat::msgDir: return "MsgDirectory";
    case AreaFormat::jam: return "Jam";
    case AreaFormat::packet: return "Packet";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Formats, AreaFormatOnDisk, ::testing::ValuesIn(areaFormats()), formatName);

}  // namespace
