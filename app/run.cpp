#include "app/run.h"
#include <cstdlib>
AreaChoice chooseArea() { return {}; }
void runPosting(int, char**) { std::exit(0); }
