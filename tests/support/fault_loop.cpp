/*
 * Runs test code under a fault plan, in forked children or in this process, and repeats it with
 * the fault one call later each turn. The global faultPlan carries the plan, so a child's copy
 * never touches the parent's. Reports come back through a pipe, the verdict as an exit code.
 */
#include "tests/support/fault_loop.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int reportFd = -1;  // the writing end in a child, -1 elsewhere

int waitFor(pid_t child) {
  int status = 0;
  // A signal can interrupt waitpid, so it is called again.
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void reportToParent(uint32_t value) {
  if (reportFd >= 0 && write(reportFd, &value, sizeof value) != sizeof value) _exit(2);
}

ChildOutcome runInChild(const FaultPlan& plan, const std::function<bool()>& body) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(ends[0]);
    reportFd = ends[1];
    faultPlan = plan;
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(body() ? 0 : 1);
  }
  // The parent's copy of the writing end has to go first, or the read loop would never see end of
  // file. Reading before waitFor also keeps a child from blocking on a full pipe.
  close(ends[1]);
  ChildOutcome outcome;
  uint32_t value;
  while (read(ends[0], &value, sizeof value) == sizeof value) outcome.reports.push_back(value);
  close(ends[0]);
  outcome.exitCode = waitFor(child);
  return outcome;
}

std::vector<int> runTogether(int count, const std::function<bool(int index)>& body) {
  int gate[2];
  if (pipe(gate) != 0) std::abort();
  std::vector<pid_t> children;
  for (int i = 0; i < count; i++) {
    pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      // While a child held its own writing end, its read could not return 0 and the gate would
      // never open for it.
      close(gate[1]);
      char byte;
      if (read(gate[0], &byte, 1) != 0) _exit(99);  // all start when the gate closes
      faultPlan = FaultPlan{};
      _exit(body(i) ? 0 : 1);
    }
    children.push_back(child);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> codes;
  for (pid_t child : children) codes.push_back(waitFor(child));
  return codes;
}

FaultPlan faultAt(long n, FaultMode mode, uint32_t calls) {
  return FaultPlan{.failAt = n,
                   .calls = calls,
                   .crash = mode != kRefused,
                   .powerCut = mode == kPowerCut || mode == kTornWrite,
                   .tornWrite = mode == kTornWrite};
}

namespace {

const char* modeName(FaultMode mode) {
  switch (mode) {
    case kRefused: return "refused";
    case kKilled: return "killed";
    case kPowerCut: return "power cut";
    case kTornWrite: return "torn write";
  }
  return "?";
}

}  // namespace

void forEachFaultPoint(const FaultLoop& loop, const std::function<void(FaultPoint& point)>& attempt) {
  for (FaultMode mode : loop.modes) {
    long n = 1;
    for (;; n++) {
      SCOPED_TRACE(std::string(modeName(mode)) + " at " + loop.counted + " " + std::to_string(n));
      ASSERT_LT(n, loop.limit) << "the run never got through";
      FaultPoint point{.plan = faultAt(n, mode, loop.calls)};
      attempt(point);
      if (::testing::Test::HasFailure()) return;
      if (point.done) break;
    }
    // The last turn got through without a fault: done at n = 8 means 7 faults met.
    EXPECT_GE(n - 1, loop.minPoints) << modeName(mode) << ": fewer faults met than the run has counted calls";
  }
}

bool metFault(const FaultPlan& plan, const std::function<void()>& body) {
  faultPlan = plan;
  body();
  // Taken before the reset below, which clears the count.
  bool met = faultPlan.counted >= plan.failAt;
  faultPlan = FaultPlan{};
  return met;
}
