// Running a piece of test code in a forked child, as a killed process or a
// power cut would end it, and the parallel writers of the locking tests.
// The child's own memory dies with it; what the parent must know of it (a
// post went through, a serial was handed out) comes back through
// reportToParent.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/fault_plan.h"

struct ChildOutcome {
  int exitCode = -1;              // 0: body returned true, 1: false, the plan's crash code, -1: a signal
  std::vector<uint32_t> reports;  // what the child reported, in order
  bool crashed() const { return exitCode == FaultPlan{}.crashExitCode; }
  bool completed() const { return exitCode == 0; }
};

// Runs body in a forked child under plan (installed in the child only) and
// waits for it.
ChildOutcome runInChild(const FaultPlan& plan, const std::function<bool()>& body);

// From inside body: hands a value to the parent before the child may die.
void reportToParent(uint32_t value);

// Starts count children at once, each running body(index) with no faults
// planned, released together when all are forked; the exit code of each
// (0 when body returned true).
std::vector<int> runTogether(int count, const std::function<bool(int index)>& body);
