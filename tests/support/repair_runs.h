// Repairs from the library tests: one run, or one cut short by a fault.
#pragma once

#include <gtest/gtest.h>

#include "msgbase/msgbase.h"
#include "platform/fault_plan.h"

// One repair of area, writing unless dryRun.
Status repairOnce(const AreaSpec& area, RepairReport* report, bool dryRun = false);

// The repair of area in a forked child under plan. A failure, saying how the
// child ended, unless its repair got through (*finished) or ended at the
// planned fault.
::testing::AssertionResult repairInChild(const AreaSpec& area, const FaultPlan& plan, bool* finished);
