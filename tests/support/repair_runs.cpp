/*
 * Runs repairs in this process or in a forked child under a fault plan.
 */
#include "tests/support/repair_runs.h"

#include "tests/support/fault_loop.h"

Status repairOnce(const AreaSpec& area, RepairReport* report, bool dryRun) {
  RepairOptions options;
  options.dryRun = dryRun;
  return repairArea(area, options, report);
}

::testing::AssertionResult repairInChild(const AreaSpec& area, const FaultPlan& plan, bool* finished) {
  ChildOutcome outcome = runInChild(plan, [&] {
    RepairReport report;
    return repairOnce(area, &report).ok();
  });
  *finished = outcome.completed();
  // A planned crash is as good as a completed repair here, and *finished tells them apart. A
  // refused repair exits 1 and fails.
  if (outcome.completed() || outcome.crashed()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the repair's child ended with exit " << outcome.exitCode;
}
