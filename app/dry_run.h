// -D: the plan of a post shown as a table, with nothing written.
#pragma once

#include <string>

#include "msgbase/msgbase.h"

// Prints the parts that would be written (number, lines, bytes, subject) and
// the control lines and trailer of part 1. Touches no file: no message, no
// serial kept, no text deleted. resolvedFrom says how the area table
// resolved the area (tag, line, format); empty when it names none.
void showDryRun(const AreaSpec& area, const std::string& resolvedFrom);
