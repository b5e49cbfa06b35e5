// -D: the plan of a post shown as a table, with nothing written.
#pragma once

#include <string>

#include "compose/post_plan.h"
#include "input/input_findings.h"
#include "input/recode.h"
#include "msgbase/msgbase.h"

// Prints the charsets of recode, the addressing and the warnings of findings,
// the parts of plan (number, lines, bytes, subject) and the control lines and
// trailer of part 1, for the area (and, when the area table names it, how:
// resolvedFrom, empty otherwise). Touches no file: no message, no serial
// kept, no text deleted.
void showDryRun(const AreaSpec& area, const std::string& resolvedFrom, const PostPlan& plan, const RecodeReport& recode,
                const InputFindings& findings);
