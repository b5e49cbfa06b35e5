// What a packet area refuses before it writes anything: a message that
// breaks its declared length (the whole post goes), echomail without a tag,
// no setup, a missing directory. The contract every format keeps
// (tests/msgbase/area_contract_test.cpp) covers faults, kills and power cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

PacketSetup setupFor(const char* tag) {
  PacketSetup setup{};
  setup.from = {2, 240, 5, 0};
  setup.to = {2, 240, 1, 0};
  std::strcpy(setup.password, "SECRET");
  std::strcpy(setup.echoTag, tag);
  return setup;
}

Status writePart(Area* area, const std::string& subject, uint32_t declaredExtra = 0) {
  MessageHeader h;
  std::memset(&h, 0, sizeof h);
  std::strcpy(h.fromName, "Writer");
  std::strcpy(h.toName, "All");
  std::strncpy(h.subject, subject.c_str(), sizeof h.subject - 1);
  writeAddress(h.origin, {2, 240, 5, 0});
  writeU32(h.attributes, kAttrLocal);
  std::string text = subject + " text\r", control = "\x01MSGID: 2:240/5 " + subject;
  Message* m = createMessage(area, 0, 0);
  uint32_t n = uint32_t(text.size() + 1);
  Status status = writeMessage(m, 0, &h, nullptr, 0, n - declaredExtra, uint32_t(control.size() + 1), control.c_str());
  if (status.ok()) status = writeMessage(m, 1, nullptr, text.c_str(), n, n, 0, nullptr);
  Status closed = closeMessage(m);
  return status.ok() ? closed : status;
}

TEST(PacketFaults, RefusedPartOrMissingTagWritesNothing) {
  ScratchDir scratch;
  PacketSetup setup = setupFor("TEST.ECHO");
  Area* area = nullptr;
  ASSERT_TRUE(
      openArea(scratch.path.c_str(), kAreaOpenExisting, kAreaTypePacket | kAreaTypeEchomail, &area, &setup).ok());
  ASSERT_TRUE(writePart(area, "one").ok());
  EXPECT_FALSE(writePart(area, "two", 2).ok());  // more text than declared: refused
  EXPECT_FALSE(writePart(area, "three").ok());   // the post is abandoned: later parts are refused too
  Status closed = closeArea(area);
  EXPECT_FALSE(closed.ok());
  EXPECT_NE(closed.reason.find("more text than"), std::string::npos) << closed.reason;
  EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{});

  // Echomail without a tag, no setup, a missing directory: refused at open.
  PacketSetup untagged = setupFor("");
  EXPECT_EQ(openArea(scratch.path.c_str(), 0, kAreaTypePacket | kAreaTypeEchomail, &area, &untagged).code,
            StatusCode::invalid);
  EXPECT_EQ(openArea(scratch.path.c_str(), 0, kAreaTypePacket, &area, nullptr).code, StatusCode::invalid);
  EXPECT_EQ(openArea((scratch / "none").c_str(), 0, kAreaTypePacket, &area, &setup).code, StatusCode::notFound);
  EXPECT_EQ(area, nullptr);
  // Netmail needs no tag.
  ASSERT_TRUE(openArea(scratch.path.c_str(), 0, kAreaTypePacket, &area, &untagged).ok());
  EXPECT_TRUE(closeArea(area).ok());
  EXPECT_EQ(namesIn(scratch.path), std::vector<std::string>{});  // no messages, no packet
}

}  // namespace
