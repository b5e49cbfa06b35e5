// -D: the plan of a post shown as a table, with nothing written.
#pragma once

#include "msgbase/msgbase.h"

// Prints the parts that would be written (number, lines, bytes, subject) and
// the control lines and trailer of part 1. Touches no file: no message, no
// serial kept, no text deleted.
void showDryRun(const AreaSpec& area);
