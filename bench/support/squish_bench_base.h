// A Squish base for the benchmarks that read one, written straight into the
// file format.
#pragma once

#include <string>

// A base of `count` messages in benchScratch(), named after its size: one
// short message per frame (a header and 200 bytes), every hundred-and-first
// frame free (on the free chain), the index records hashed as a post hashes
// them. With zeroHeader the header's counts and frame pointers are zero, as
// a repair finds a base whose header was lost. Returns the path without its
// extension.
std::string buildSquishBenchBase(int count, bool zeroHeader);
