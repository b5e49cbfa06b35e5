/*
 * Keeps the first refused value of each kind without printing it, while warnings are printed at
 * once and also stored.
 */
#include "input/input_findings.h"

#include <cstdio>

void keepRefusal(InputFindings* findings, const Refusal& refusal) {
  if (refusal.source.empty()) return;
  // The kinds have separate slots, so an earlier address refusal does not keep out a later value
  // refusal.
  Refusal& slot = refusal.kind == RefusalKind::address ? findings->address : findings->value;
  if (slot.source.empty()) slot = refusal;  // the first one is reported
}

void warnInput(InputFindings* findings, const std::string& warning) {
  std::fflush(stdout);  // the console line it belongs to comes first
  std::fprintf(stderr, "quillox: %s\n", warning.c_str());
  std::fflush(stderr);
  // Kept without the "quillox: " prefix and the newline that were printed.
  findings->warnings.push_back(warning);
}

void warnInput(InputFindings* findings, const std::string& file, int line, const std::string& what) {
  warnInput(findings, file + ":" + std::to_string(line) + ": " + what);
}
