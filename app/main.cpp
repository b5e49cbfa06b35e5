/*
 * Ignores broken pipes first, because runPosting never returns here.
 */
#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ignoreBrokenPipe();
  runPosting(argc, argv);
}
