// Checks the run makes on its settings before the area is opened.
#pragma once

#include "platform/status.h"

struct InputFindings;

// Ok when findings hold no refused address value and the final own address
// and netmail destination have a zone. Fails with code invalid and a reason
// naming the source and the value. Without any own address there is nothing to judge
// here (the run reports "No address set").
Status checkAddresses(const InputFindings& findings);

// Ok when findings hold no refused value of LockWait:, TzUtc: or Tag:;
// else code invalid and a reason naming file, line, value and what it must be.
Status checkValues(const InputFindings& findings);
