// Unsigned numbers as text without formatted output: the lines every part
// of a post and every run log entry repeat are built from these.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes value in decimal, at least minDigits (up to 10) digits with zeros in
// front, as "%0*u" would, at out without a NUL; returns the digits written.
size_t putDecimal(char* out, uint32_t value, int minDigits = 1);

// Writes value as eight lower-case hex digits (as "%08x" would), no NUL.
void putHex8(char* out, uint32_t value);
