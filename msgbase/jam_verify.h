// Fields of a JAM message that only serve readers' searches: wrong values
// there are peers' quirks, told as notes, never damage (jam_verify.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/jam_records.h"

// The notes on a message read whole: its index record's to-name CRC and its
// header's MSGID CRC against the names they stand for. Empty when both agree.
std::vector<std::string> jamCrcNotes(uint32_t number, const JamRawMessage& raw);
