// Stand-in: replaced by the text loader.
#include "input/text_loader.h"

TextStore textStore;

bool loadText() { return false; }
