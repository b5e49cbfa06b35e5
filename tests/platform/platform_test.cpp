// The OS layer: path spelling, case-insensitive lookup, text-mode reading and
// the fault plan.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(PathTest, BackslashIsASeparator) {
  EXPECT_EQ(nativePath("C:\\MAIL\\NET"), "C:/MAIL/NET");
  EXPECT_EQ(nativePath("/var\\fido/x"), "/var/fido/x");
}

TEST(PathTest, ComponentsMatchWithoutRegardToCase) {
  ScratchDir dir;
  makeDirs(dir / "Mail/net");
  writeFile(dir / "Mail/net/origin", "x");
  writeFile(dir / "quillox.cfg", "x");
  EXPECT_EQ(resolvePath(dir.path + "\\MAIL\\NET\\ORIGIN"), dir / "Mail/net/origin");
  EXPECT_EQ(resolvePath(dir / "Quillox.Cfg"), dir / "quillox.cfg");
  EXPECT_TRUE(isRegularFile(dir / "QUILLOX.CFG"));
  EXPECT_TRUE(isDirectory(dir / "MAIL/NET"));
  // A new file keeps the name as built, in the directory as found.
  EXPECT_EQ(resolvePath(dir / "MAIL/NET/New.Msg"), dir / "Mail/net/New.Msg");
}

TEST(PathTest, ParentDirectoryAndExclusiveCreateInAFoundDirectory) {
  EXPECT_EQ(parentDirectory("C:\\MAIL\\NEWS"), "C:/MAIL");
  EXPECT_EQ(parentDirectory("/news"), "/");
  EXPECT_EQ(parentDirectory("news"), ".");
  ScratchDir dir;
  makeDirs(dir / "Mail");
  int fd = openFile(dir / "MAIL/New.Tmp", openWrite | openCreate | openExclusive);
  ASSERT_GE(fd, 0);
  closeFile(fd);
  EXPECT_TRUE(fileExists(dir / "Mail/New.Tmp"));  // the directory as found, the name as built
  EXPECT_LT(openFile(dir / "mail/New.Tmp", openWrite | openCreate | openExclusive), 0);
}

TEST(PathTest, ExactNameWinsAndAmbiguityIsNotFound) {
  ScratchDir dir;
  writeFile(dir / "news.sqo", "lower");
  writeFile(dir / "NEWS.SQO", "upper");
  EXPECT_EQ(resolvePath(dir / "NEWS.SQO"), dir / "NEWS.SQO");
  EXPECT_EQ(resolvePath(dir / "news.sqo"), dir / "news.sqo");
  EXPECT_FALSE(pathExists(dir / "News.Sqo"));
}

std::vector<std::string> readLines(const std::string& bytes, int size) {
  ScratchDir dir;
  writeFile(dir / "t.txt", bytes);
  TextFile* f = openTextFile(dir / "t.txt", 4096);
  EXPECT_NE(f, nullptr);
  std::vector<std::string> lines;
  std::vector<char> buffer(size_t(size) + 1);
  while (int n = readTextLine(f, buffer.data(), size)) lines.emplace_back(buffer.data(), size_t(n));
  closeTextFile(f);
  return lines;
}

TEST(TextFileTest, TextModeReading) {
  using L = std::vector<std::string>;
  EXPECT_EQ(readLines("a\r\nb\n", 256), (L{"a\n", "b\n"}));
  EXPECT_EQ(readLines("a\rb\r\n", 256), (L{"a\rb\n"}));   // a lone CR is an ordinary character
  EXPECT_EQ(readLines("a\nb\x1a", 256), (L{"a\n", "b"}));  // final Ctrl-Z is no text
  EXPECT_EQ(readLines("a\x1a\nb", 256), (L{"a\x1a\n", "b"}));
  EXPECT_EQ(readLines("abcdef\n", 4), (L{"abc", "def", "\n"}));
  EXPECT_EQ(readLines("", 256), L{});
  EXPECT_EQ(readLines("x\r", 256), (L{"x\r"}));
}

TEST(TextFileTest, MissingFileIsNull) {
  ScratchDir dir;
  EXPECT_EQ(openTextFile(dir / "none.txt"), nullptr);
  EXPECT_EQ(openTextFile(""), nullptr);
}

TEST(FaultPlanTest, FailsTheNthChangeOnly) {
  ScratchDir dir;
  int fd = openFile(dir / "f", openWrite | openCreate);
  ASSERT_GE(fd, 0);
  faultPlan = FaultPlan{};
  faultPlan.failAt = 2;
  EXPECT_TRUE(writeAt(fd, "abc", 3, 0));
  EXPECT_FALSE(writeAt(fd, "def", 3, 3));
  EXPECT_TRUE(writeAt(fd, "ghi", 3, 3));
  faultPlan = FaultPlan{};
  closeFile(fd);
  EXPECT_EQ(readFile(dir / "f"), "abcghi");
}

TEST(LockTest, SecondDescriptionIsRefusedUntilReleased) {
  ScratchDir dir;
  writeFile(dir / "base.sqd", "x");
  int a = openFile(dir / "base.sqd", openWrite);
  int b = openFile(dir / "BASE.SQD", openWrite);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(lockFirstByte(a, 0), LockResult::locked);
  EXPECT_EQ(lockFirstByte(b, 0), LockResult::busy);
  // Closing some other descriptor of the file does not drop the lock.
  int c = openFile(dir / "base.sqd", openRead);
  closeFile(c);
  EXPECT_EQ(lockFirstByte(b, 0), LockResult::busy);
  EXPECT_TRUE(unlockFirstByte(a));
  EXPECT_EQ(lockFirstByte(b, 0), LockResult::locked);
  closeFile(a);
  closeFile(b);
}

}  // namespace
