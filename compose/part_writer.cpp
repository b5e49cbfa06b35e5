// Stand-in: replaced by the part writer.
#include "compose/part_writer.h"

bool writeParts(Area*) { return true; }
