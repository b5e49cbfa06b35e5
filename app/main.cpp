#include "app/run.h"

int main(int argc, char** argv) { runPosting(argc, argv); }
