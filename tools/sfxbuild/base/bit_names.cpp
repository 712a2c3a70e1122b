/*
 * Turns a flag word into text. Each bit of the table that is set is named in the table's order and
 * cleared from the word, and whatever stays set is shown as one hexadecimal number.
 */
#include "tools/sfxbuild/base/bit_names.h"

#include <cstdio>

std::string BitNames(uint32_t flags, const BitName* names, size_t count, int hexDigits) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (!(flags & names[i].bit)) continue;
    text += text.empty() ? "" : " ";
    text += names[i].name;
    flags &= ~names[i].bit;
  }
  if (flags) {
    char rest[16];
    std::snprintf(rest, sizeof rest, "0x%0*X", hexDigits, unsigned(flags));
    text += text.empty() ? "" : " ";
    text += rest;
  }
  return text.empty() ? "(none)" : text;
}
