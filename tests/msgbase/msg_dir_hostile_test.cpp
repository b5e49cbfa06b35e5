// *.MSG directories with files in them that no writer of messages put there:
// a FIFO named like a message (which blocks whoever opens it for reading), a
// stray file with the highest number there is, and temporary files left by
// killed appends. Reading must never hang, posting must refuse or clean up
// before it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/area_reading.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kEcho = kAreaTypeMsgDir | kAreaTypeEchomail;

struct MsgDirHostile : ::testing::Test {
  ScratchDir dir;
  std::string area = dir / "echo";
  void SetUp() override { makeDirs(area); }

  std::string message(const char* subject) {
    std::string bytes(190, '\0');
    bytes.replace(72, std::string(subject).size(), subject);
    return bytes + "text\r" + std::string(1, '\0');
  }
};

TEST_F(MsgDirHostile, FifoNamedLikeAMessageIsNoMessageAndCheckSaysWhy) {
  writeFile(area + "/2.msg", message("Two"));
  ASSERT_EQ(mkfifo((area + "/3.msg").c_str(), 0600), 0);
  Area* opened = openAreaOrNull(area, kAreaOpenExisting, kEcho);
  ASSERT_NE(opened, nullptr);
  std::vector<uint32_t> numbers;
  ASSERT_TRUE(listMessages(opened, &numbers).ok());
  EXPECT_EQ(numbers, std::vector<uint32_t>{2});
  StoredMessage m;
  Status read = readMessage(opened, 3, &m);
  EXPECT_EQ(read.reason, area + "/3.msg: cannot be read: a FIFO, not a regular file");
  EXPECT_EQ(checkArea(opened), std::vector<std::string>{"3.msg: cannot be read: " + area +
                                                        "/3.msg: cannot be read: a FIFO, not a regular file"});
  EXPECT_TRUE(closeArea(opened).ok());
}

TEST_F(MsgDirHostile, HighestPossibleNumberIsRefusedBeforeWriting) {
  writeFile(area + "/4294967295.msg", message("Stray"));
  Area* opened = openAreaOrNull(area, kAreaOpenExisting, kEcho);
  ASSERT_NE(opened, nullptr);
  Status status = lockArea(opened);
  EXPECT_EQ(status.code, StatusCode::invalid);
  EXPECT_EQ(status.reason, area +
                               "/4294967295.msg: the highest message number there is; no number is "
                               "left after it (renumber the area)");
  EXPECT_TRUE(closeArea(opened).ok());
  std::vector<std::string> names;
  ASSERT_TRUE(listDirectory(area, &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"4294967295.msg"});
}

// Temporary files older than an hour are left over from a killed append and
// go when the next post locks the area; a fresh one may be a live writer's.
TEST_F(MsgDirHostile, StaleTemporaryFilesAreRemovedWhenPosting) {
  writeFile(area + "/quillox-5.tmp", "half a message");
  writeFile(area + "/quillox-6.tmp", "a live writer's");
  struct utimbuf old = {std::time(nullptr) - 7200, std::time(nullptr) - 7200};
  ASSERT_EQ(utime((area + "/quillox-5.tmp").c_str(), &old), 0);

  Area* opened = openAreaOrNull(area, kAreaOpenExisting, kEcho);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(areaNotes(opened),
            (std::vector<std::string>{
                "quillox-5.tmp is left over from an interrupted append, older than an hour; the next post "
                "removes it",
                "quillox-6.tmp is left over from an interrupted append; it is no message and may be removed"}));
  ASSERT_TRUE(lockArea(opened).ok());
  EXPECT_TRUE(closeArea(opened).ok());
  EXPECT_FALSE(fileExists(area + "/quillox-5.tmp"));
  EXPECT_TRUE(fileExists(area + "/quillox-6.tmp"));
}

}  // namespace
