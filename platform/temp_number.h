// The numbers in the names of new temporary files, inside the OS layer.
#pragma once

#include <cstdint>

// The next number to try, 0-999999: it starts from the clock and the process
// id so that concurrent writers rarely meet, and goes on from there.
uint64_t nextTempNumber();
