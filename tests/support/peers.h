// Tests against real peers (crashmail, jamnntpd). Without its peer such a
// test skips on a developer's machine, saying so; where
// QUILLOX_REQUIRE_PEERS=1 asks for every peer (.ci/run), it fails instead,
// so that a missing package never passes as green.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool peersRequired() {
  const char* value = std::getenv("QUILLOX_REQUIRE_PEERS");
  return value && std::strcmp(value, "1") == 0;
}

// Ends the test unless present: a failure when peers are required, else a skip.
#define REQUIRE_PEER(present, what)                                                       \
  do {                                                                                    \
    if (present) break;                                                                   \
    if (peersRequired()) FAIL() << what << " is not installed (QUILLOX_REQUIRE_PEERS=1)"; \
    GTEST_SKIP() << what << " is not installed";                                          \
  } while (0)
