// The names of the bits set in a flag word, for info's and verify's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BitName {
  uint32_t bit;
  const char* name;
};

// The names of the set bits, blank-separated, in the table's order; bits the table does not
// name follow as one hexadecimal number of hexDigits digits; "(none)" when no bit is set.
std::string BitNames(uint32_t flags, const BitName* names, size_t count, int hexDigits);

template <size_t N>
std::string BitNames(uint32_t flags, const BitName (&names)[N], int hexDigits) {
  return BitNames(flags, names, N, hexDigits);
}
