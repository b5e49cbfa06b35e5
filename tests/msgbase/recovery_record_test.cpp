// The framing shared by Quillox's recovery records: only a whole record of
// the asked type is found, wherever a change or a tear falls, and a failed
// read is a failure, not "no record".
#include "msgbase/recovery_record.h"

#include <gtest/gtest.h>

#include "platform/fault_plan.h"
#include "tests/support/test_support.h"

namespace {

struct Written {
  File file;
  uint64_t start = 0, end = 0;
};

// The record for body written after `before` bytes of filler, then `after`.
Written writeRecord(const ScratchDir& dir, const std::vector<uint8_t>& record, size_t before, size_t after) {
  std::string bytes(before, 'x');
  bytes.append(record.begin(), record.end());
  bytes.append(after, 'y');
  writeFile(dir / "f", bytes);
  Written w;
  EXPECT_TRUE(openFile(dir / "f", kOpenRead, &w.file).ok());
  w.start = before;
  w.end = before + record.size();
  return w;
}

TEST(RecoveryRecord, FoundWholeFromEitherEnd) {
  ScratchDir dir;
  std::vector<uint8_t> body = {1, 2, 3, 4, 5, 6, 7};
  Written w = writeRecord(dir, encodeRecoveryRecord(RecoveryType::jamCommit, body), 100, 9);
  FoundRecord found;
  ASSERT_TRUE(findRecoveryRecordEndingAt(w.file, w.end, RecoveryType::jamCommit, 64, &found).ok());
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.start, w.start);
  EXPECT_EQ(found.body, body);
  ASSERT_TRUE(findRecoveryRecordAt(w.file, w.start, w.end + 9, RecoveryType::jamCommit, 64, &found).ok());
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.body, body);
  // Another type, a body over the bound, a position off by one: no record.
  ASSERT_TRUE(findRecoveryRecordEndingAt(w.file, w.end, RecoveryType::squishUndo, 64, &found).ok());
  EXPECT_FALSE(found.found);
  ASSERT_TRUE(findRecoveryRecordEndingAt(w.file, w.end, RecoveryType::jamCommit, 6, &found).ok());
  EXPECT_FALSE(found.found);
  ASSERT_TRUE(findRecoveryRecordEndingAt(w.file, w.end + 1, RecoveryType::jamCommit, 64, &found).ok());
  EXPECT_FALSE(found.found);
  ASSERT_TRUE(findRecoveryRecordAt(w.file, w.start, w.end - 1, RecoveryType::jamCommit, 64, &found).ok());
  EXPECT_FALSE(found.found);
  (void)closeFile(&w.file);  // read only
}

TEST(RecoveryRecord, AnyChangedByteOrTearIsNoRecord) {
  ScratchDir dir;
  std::vector<uint8_t> record = encodeRecoveryRecord(RecoveryType::squishLink, {9, 8, 7, 6});
  for (size_t i = 0; i < record.size(); i++) {
    std::vector<uint8_t> changed = record;
    changed[i] ^= 0x20;
    Written w = writeRecord(dir, changed, 3, 0);
    FoundRecord found;
    ASSERT_TRUE(findRecoveryRecordEndingAt(w.file, w.end, RecoveryType::squishLink, 64, &found).ok());
    EXPECT_FALSE(found.found) << "byte " << i;
    ASSERT_TRUE(findRecoveryRecordAt(w.file, w.start, w.end, RecoveryType::squishLink, 64, &found).ok());
    EXPECT_FALSE(found.found) << "byte " << i;
    (void)closeFile(&w.file);
  }
  for (size_t kept = 0; kept < record.size(); kept++) {  // a torn write: the first bytes only
    Written w = writeRecord(dir, std::vector<uint8_t>(record.begin(), record.begin() + long(kept)), 0, 0);
    FoundRecord found;
    ASSERT_TRUE(findRecoveryRecordEndingAt(w.file, w.end, RecoveryType::squishLink, 64, &found).ok());
    EXPECT_FALSE(found.found) << kept << " bytes";
    (void)closeFile(&w.file);
  }
}

TEST(RecoveryRecord, FailedReadIsAFailure) {
  ScratchDir dir;
  Written w = writeRecord(dir, encodeRecoveryRecord(RecoveryType::squishUndo, {1}), 0, 0);
  for (long k = 1; k <= 2; k++) {
    faultPlan = FaultPlan{};
    faultPlan.calls = kFaultRead;
    faultPlan.failAt = k;
    FoundRecord found;
    Status ending = findRecoveryRecordEndingAt(w.file, w.end, RecoveryType::squishUndo, 64, &found);
    faultPlan = FaultPlan{};
    faultPlan.calls = kFaultRead;
    faultPlan.failAt = k;
    Status at = findRecoveryRecordAt(w.file, 0, w.end, RecoveryType::squishUndo, 64, &found);
    faultPlan = FaultPlan{};
    EXPECT_FALSE(ending.ok()) << "read " << k;
    EXPECT_FALSE(at.ok()) << "read " << k;
  }
  (void)closeFile(&w.file);
}

}  // namespace
