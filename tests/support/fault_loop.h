// The fault loop (fail counted call 1, 2, 3, ... of a run, check what it
// left, repeat until the run gets through), running a piece of test code in
// a forked child, as a killed process or a power cut would end it, and the
// parallel writers of the locking tests.
// The child's own memory dies with it; what the parent must know of it (a
// post went through, a serial was handed out) comes back through
// reportToParent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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

// How the failing call ends a run: refused with an errno, the process
// killed there, the power cut there, or cut in a write that stores half.
enum FaultMode { kRefused, kKilled, kPowerCut, kTornWrite };

struct FaultLoop {
  std::vector<FaultMode> modes;
  uint32_t calls = kFaultChanges;  // the kinds of call counted, and failed
  const char* counted = "change";  // what a counted call is, for the trace
  long limit = 100;                // a run still meeting its fault at call `limit` fails the test
  long minPoints = 0;              // a run that met fewer faults than this fails the test
};

// The plan that fails call n in mode.
FaultPlan faultAt(long n, FaultMode mode, uint32_t calls = kFaultChanges);

// One turn of the loop: the plan to run under, and whether the loop ends
// after this turn, which the attempt says: the run got through without
// meeting its fault, or a search found the state it looked for.
struct FaultPoint {
  FaultPlan plan;
  bool done = false;
};

// The fault loop: for each mode, attempt(point) with point.plan failing
// call 1, 2, ... in turn, under a trace naming the mode and the call, until
// the attempt sets point.done or a check has failed (an ASSERT in the
// attempt ends the whole loop).
void forEachFaultPoint(const FaultLoop& loop, const std::function<void(FaultPoint& point)>& attempt);

// Runs body in this process under plan, then clears the plan; true when
// the run reached the failing call.
bool metFault(const FaultPlan& plan, const std::function<void()>& body);
