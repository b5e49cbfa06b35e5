// Decimal and hex digits written by hand, for lines repeated thousands of times.
#include "platform/digits.h"

size_t putDecimal(char* out, uint32_t value, int minDigits) {
  char reversed[10];
  size_t n = 0;
  do {
    reversed[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  size_t zeros = minDigits > int(n) ? size_t(minDigits) - n : 0;
  if (zeros > 10 - n) zeros = 10 - n;  // never more than ten digits in all
  for (size_t i = 0; i < zeros; i++) out[i] = '0';
  for (size_t i = 0; i < n; i++) out[zeros + i] = reversed[n - 1 - i];
  return zeros + n;
}

void putHex8(char* out, uint32_t value) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 7; i >= 0; i--) {
    out[i] = kHex[value & 0xFu];
    value >>= 4;
  }
}
