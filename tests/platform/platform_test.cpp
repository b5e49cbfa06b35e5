// The OS layer: path spelling, case-insensitive lookup, text-mode reading and
// the fault plan.
#include "platform/platform.h"
#include "platform/ascii.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Two names of one area come out the same; the working directory makes a
// relative name absolute, and an existing folder is matched in any case.
TEST(PathTest, AbsolutePathTakesOutDotsAndSlashes) {
  ScratchDir dir;
  makeDirs(dir / "Fido/echo");
  for (const std::string& name :
       {dir / "Fido/echo", dir / "fido//echo/", dir / "Fido/./x/../echo", dir / "FIDO\\echo"}) {
    EXPECT_EQ(absolutePath(name), dir / "Fido/echo") << name;
    // As written, only the case of the letters may differ from the resolved path.
    EXPECT_TRUE(equalsIgnoringCase(absolutePathAsWritten(name), dir / "Fido/echo")) << name;
  }
  EXPECT_EQ(absolutePath("/../a/./b/.."), "/a");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(absolutePath("no/such/./area"), absolutePath(std::string(cwd) + "/no/such/area"));
}

TEST(PathTest, ParentDirectoryAndExclusiveCreateInAFoundDirectory) {
  EXPECT_EQ(parentDirectory("C:\\MAIL\\NEWS"), "C:/MAIL");
  EXPECT_EQ(parentDirectory("/news"), "/");
  EXPECT_EQ(parentDirectory("news"), ".");
  ScratchDir dir;
  makeDirs(dir / "Mail");
  File file;
  ASSERT_TRUE(openFile(dir / "MAIL/New.Tmp", kOpenWrite | kOpenCreate | kOpenExclusive, &file).ok());
  EXPECT_TRUE(closeFile(&file).ok());
  EXPECT_TRUE(fileExists(dir / "Mail/New.Tmp"));  // the directory as found, the name as built
  Status again = openFile(dir / "mail/New.Tmp", kOpenWrite | kOpenCreate | kOpenExclusive, &file);
  EXPECT_EQ(again.code, StatusCode::exists);
  EXPECT_FALSE(file.isOpen());
}

TEST(PathTest, ExactNameWinsAndAmbiguityIsNotFound) {
  ScratchDir dir;
  writeFile(dir / "news.sqo", "lower");
  writeFile(dir / "NEWS.SQO", "upper");
  EXPECT_EQ(resolvePath(dir / "NEWS.SQO"), dir / "NEWS.SQO");
  EXPECT_EQ(resolvePath(dir / "news.sqo"), dir / "news.sqo");
  EXPECT_FALSE(pathExists(dir / "News.Sqo"));
}

// A directory held open: files are made, renamed and removed by their plain
// names in it, a rename never replaces, and failures name the full path.
TEST(DirectoryHandleTest, NamesAreMadeMovedAndRemovedInTheDirectoryHeldOpen) {
  ScratchDir dir;
  makeDirs(dir / "Area");
  writeFile(dir / "Area/2.msg", "taken");
  File handle;
  ASSERT_TRUE(openDirectoryHandle(dir / "AREA", &handle).ok());
  EXPECT_EQ(handle.path, dir / "Area");  // resolved once, as found
  File a, b;
  std::string nameA, nameB;
  ASSERT_TRUE(createNewTempFileIn(handle, "t-", ".tmp", &a, &nameA).ok());
  ASSERT_TRUE(createNewTempFileIn(handle, "t-", ".tmp", &b, &nameB).ok());
  EXPECT_NE(nameA, nameB);
  EXPECT_EQ(a.path, dir / "Area/" + nameA);
  EXPECT_TRUE(writeAt(a, "one", 3, 0).ok());
  EXPECT_TRUE(closeFile(&a).ok());
  EXPECT_TRUE(closeFile(&b).ok());
  EXPECT_TRUE(renameNoReplaceIn(handle, nameA, "1.msg").ok());
  Status taken = renameNoReplaceIn(handle, nameB, "2.msg");
  EXPECT_EQ(taken.code, StatusCode::exists);
  EXPECT_EQ(taken.reason, dir / "Area/" + nameB + " -> " + dir / "Area/2.msg: File exists");
  EXPECT_TRUE(removeFileIn(handle, nameB).ok());
  EXPECT_EQ(removeFileIn(handle, nameB).code, StatusCode::notFound);
  EXPECT_TRUE(syncOpenDirectory(handle).ok());
  EXPECT_TRUE(syncFileSystem(handle).ok());
  // Listed one name at a time, twice over the same handle.
  for (int pass = 0; pass < 2; pass++) {
    DirectoryListing* listing;
    ASSERT_TRUE(openListing(handle, &listing).ok());
    std::vector<std::string> names;
    std::string name;
    while (nextListedName(listing, &name)) names.push_back(name);
    EXPECT_TRUE(closeListing(listing).ok());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.msg"}));
  }
  faultPlan = FaultPlan{.failAt = 1, .calls = kFaultList};
  DirectoryListing* refused;
  EXPECT_EQ(openListing(handle, &refused).reason, dir / "Area: Input/output error");
  faultPlan = FaultPlan{};
  EXPECT_TRUE(closeFile(&handle).ok());
  EXPECT_EQ(readFile(dir / "Area/1.msg"), "one");
  EXPECT_EQ(readFile(dir / "Area/2.msg"), "taken");
  EXPECT_EQ(openDirectoryHandle(dir / "missing", &handle).code, StatusCode::notFound);
}

std::vector<std::string> readLines(const std::string& bytes, int size, size_t blockSize = 4096) {
  ScratchDir dir;
  writeFile(dir / "t.txt", bytes);
  TextFile* f;
  EXPECT_TRUE(openTextFile(dir / "t.txt", &f, blockSize).ok());
  std::vector<std::string> lines;
  std::vector<char> buffer(size_t(size) + 1);
  int n;
  while ((n = readTextLine(f, buffer.data(), size)) > 0) lines.emplace_back(buffer.data(), size_t(n));
  EXPECT_EQ(n, 0);
  closeTextFile(f);
  return lines;
}

TEST(TextFileTest, TextModeReading) {
  using L = std::vector<std::string>;
  EXPECT_EQ(readLines("a\r\nb\n", 256), (L{"a\n", "b\n"}));
  EXPECT_EQ(readLines("a\rb\r\n", 256), (L{"a\rb\n"}));    // a lone CR is an ordinary character
  EXPECT_EQ(readLines("a\nb\x1a", 256), (L{"a\n", "b"}));  // final Ctrl-Z is no text
  EXPECT_EQ(readLines("a\x1a\nb", 256), (L{"a\x1a\n", "b"}));
  EXPECT_EQ(readLines("abcdef\n", 4), (L{"abc", "def", "\n"}));
  EXPECT_EQ(readLines("", 256), L{});
  EXPECT_EQ(readLines("x\r", 256), (L{"x\r"}));
}

// The file is read in blocks: a CR LF pair, a final Ctrl-Z or a byte-order
// mark cut by a block's end reads as it does whole. The smallest block (16
// bytes) meets each of them at every offset.
TEST(TextFileTest, BlockEndsChangeNothing) {
  using L = std::vector<std::string>;
  for (size_t lead = 0; lead < 40; lead++) {
    std::string x(lead, 'x');
    EXPECT_EQ(readLines(x + "\r\ny\x1a", 256, 16), (L{x + "\n", "y"})) << lead;
    EXPECT_EQ(readLines(x + "\ry\x1az\r", 256, 16), (L{x + "\ry\x1az\r"})) << lead;
    EXPECT_EQ(readLines("\xEF\xBB\xBF" + x + "\x1a", 256, 16), (x.empty() ? L{} : L{x})) << lead;
  }
  std::string mixed;
  for (int i = 0; i < 2000; i++) mixed += std::string(size_t(i % 37), char('a' + i % 26)) + "\r\n\r\x1a\0\n"[i % 6];
  EXPECT_EQ(readLines(mixed, 100, 16), readLines(mixed, 100, 1 << 16));
}

TEST(TextFileTest, FailuresNameTheFileAndTheCause) {
  ScratchDir dir;
  TextFile* f;
  Status missing = openTextFile(dir / "none.txt", &f);
  EXPECT_EQ(missing.code, StatusCode::notFound);
  EXPECT_EQ(missing.reason, dir / "none.txt: No such file or directory");
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(openTextFile("", &f).ok());

  // Only a regular file is a text: a directory, a FIFO (which would block
  // the open) and a device (which never ends) are refused at once.
  makeDirs(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::pair<std::string, std::string> refused[] = {
      {dir / "folder", dir / "folder: cannot be read: a directory, not a regular file"},
      {dir / "fifo", dir / "fifo: cannot be read: a FIFO, not a regular file"},
      {"/dev/zero", "/dev/zero: cannot be read: a character device, not a regular file"},
  };
  for (const auto& [path, reason] : refused) {
    Status status = openTextFile(path, &f);
    EXPECT_EQ(status.code, StatusCode::ioError) << path;
    EXPECT_EQ(status.reason, reason);
    EXPECT_EQ(f, nullptr);
  }
}

// A UTF-8 byte-order mark opens the file and is no text; elsewhere it is.
TEST(TextFileTest, ByteOrderMarkAtTheStartIsSkipped) {
  ScratchDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBFSubj: x\n", "Subj: x\n"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "\xEF\xBB"},
      {"ab\xEF\xBB\xBF\n", "ab\xEF\xBB\xBF\n"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
  };
  for (const auto& [bytes, text] : cases) {
    writeFile(dir / "t.txt", bytes);
    TextFile* f;
    ASSERT_TRUE(openTextFile(dir / "t.txt", &f, 4096).ok());
    char buffer[64];
    std::string got;
    while (readTextLine(f, buffer, sizeof buffer) > 0) got += buffer;
    closeTextFile(f);
    EXPECT_EQ(got, text);
  }
}

// The plan counts the kinds of call it is told to; the N-th fails, once or
// from then on, with the chosen errno.
TEST(FaultPlanTest, FailsTheNthCountedCallOnceOrPersistently) {
  ScratchDir dir;
  File file;
  ASSERT_TRUE(openFile(dir / "f", kOpenWrite | kOpenCreate, &file).ok());
  faultPlan = FaultPlan{};
  faultPlan.failAt = 2;
  EXPECT_TRUE(writeAt(file, "abc", 3, 0).ok());
  Status refused = writeAt(file, "def", 3, 3);
  EXPECT_EQ(refused.code, StatusCode::ioError);
  EXPECT_EQ(refused.reason, dir / "f: Input/output error");
  EXPECT_TRUE(writeAt(file, "ghi", 3, 3).ok());

  faultPlan = FaultPlan{.failAt = 1, .calls = kFaultRead | kFaultSync, .error = ENOSPC, .persist = true};
  char byte;
  EXPECT_TRUE(writeAt(file, "j", 1, 6).ok());  // writes are not counted in this plan
  EXPECT_EQ(readAt(file, &byte, 1, 0).code, StatusCode::noSpace);
  EXPECT_EQ(syncFile(file).code, StatusCode::noSpace);
  EXPECT_EQ(readAt(file, &byte, 1, 0).code, StatusCode::noSpace);

  faultPlan = FaultPlan{.failAt = 2, .calls = kFaultOpen | kFaultList | kFaultLock};
  std::vector<std::string> names;
  EXPECT_TRUE(listDirectory(dir.path, &names).ok());
  EXPECT_FALSE(lockFirstByte(file, 0).ok());
  File other;
  EXPECT_TRUE(openFile(dir / "f", kOpenRead, &other).ok());  // not persistent: later calls work
  EXPECT_TRUE(closeFile(&other).ok());
  faultPlan = FaultPlan{};
  EXPECT_TRUE(closeFile(&file).ok());
  EXPECT_EQ(readFile(dir / "f"), "abcghij");
}

// Names another writer took are passed over, up to the limit: the claim
// ends at the 1000th try, and a failure other than a taken name ends it at
// once with its own reason.
TEST(NameClaimTest, TakenNamesArePassedOverUpToTheLimit) {
  struct Case {
    int taken;        // names 0, 1, ... that exist already
    bool refuseOpen;  // the first open fails with EACCES
    StatusCode code;
    int tries;
  };
  const Case cases[] = {
      {0, false, StatusCode::ok, 1},
      {999, false, StatusCode::ok, 1000},
      {1000, false, StatusCode::busy, 1000},
      {5, true, StatusCode::denied, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    ScratchDir dir;
    for (int i = 0; i < c.taken; i++) writeFile(dir / std::to_string(i), "");
    if (c.refuseOpen) faultPlan = FaultPlan{.failAt = 1, .calls = kFaultOpen, .error = EACCES};
    NameClaim claim;
    File file;
    std::string name;
    int number = 0;
    do name = dir / std::to_string(number++);
    while (tryNextName(&claim, openFile(name, kOpenWrite | kOpenCreate | kOpenExclusive, &file)));
    faultPlan = FaultPlan{};
    Status status = claimResult(claim, dir.path, "test name");
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(claim.tries, c.tries);
    EXPECT_EQ(file.isOpen(), status.ok());
    if (status.code == StatusCode::busy) {
      EXPECT_EQ(status.reason, dir.path + ": no free test name after 1000 tries");
    }
    if (status.ok()) {
      EXPECT_EQ(name, dir / std::to_string(c.taken));
    }
    EXPECT_TRUE(closeFile(&file).ok());
  }
}

TEST(LockTest, SecondDescriptionIsRefusedUntilReleased) {
  ScratchDir dir;
  writeFile(dir / "base.sqd", "x");
  File a, b, c;
  ASSERT_TRUE(openFile(dir / "base.sqd", kOpenWrite, &a).ok());
  ASSERT_TRUE(openFile(dir / "BASE.SQD", kOpenWrite, &b).ok());
  EXPECT_TRUE(lockFirstByte(a, 0).ok());
  Status busy = lockFirstByte(b, 0);
  EXPECT_EQ(busy.code, StatusCode::busy);
  EXPECT_EQ(busy.reason, dir / "BASE.SQD: locked by another program for 0 s");
  // Closing some other descriptor of the file does not drop the lock.
  ASSERT_TRUE(openFile(dir / "base.sqd", kOpenRead, &c).ok());
  EXPECT_TRUE(closeFile(&c).ok());
  EXPECT_EQ(lockFirstByte(b, 0).code, StatusCode::busy);
  unlockFirstByte(a);
  EXPECT_TRUE(lockFirstByte(b, 0).ok());
  EXPECT_TRUE(closeFile(&a).ok());
  EXPECT_TRUE(closeFile(&b).ok());
}

}  // namespace
