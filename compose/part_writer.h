// Writes the loaded text into an open, locked area as one message per part.
#pragma once

struct Area;

// True when every part reached the area. False as soon as the library refuses
// a message; parts written before stay in the area.
bool writeParts(Area* area);
