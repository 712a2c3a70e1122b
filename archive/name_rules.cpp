#include "archive/name_rules.h"

namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool IsPortDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// The first length characters of text are upper, in any case (upper: ASCII capitals).
bool SameLettersAnyCase(const char16_t* text, const char* upper, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (upper[i] == 0 || Upper(text[i]) != char16_t(upper[i]))
      return false;
  return upper[length] == 0;
}

bool IsDotsAndBlanks(const char16_t* component, uint32_t length) {
  if (length == 1 && component[0] == u'.')
    return false;
  for (uint32_t i = 0; i < length; ++i)
    if (component[i] != u'.' && component[i] != u' ')
      return false;
  return length > 0;
}

}  // namespace

bool NameRules::IsRefusedCharacter(char16_t c) {
  if (c < 0x20)
    return true;
  for (const char* p = "<>:\"|?*"; *p != 0; ++p)
    if (c == char16_t(*p))
      return true;
  return false;
}

bool NameRules::IsDeviceName(const char16_t* component, uint32_t length) {
  uint32_t base = 0;
  while (base < length && component[base] != u'.')
    ++base;
  while (base > 0 && component[base - 1] == u' ')
    --base;
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : devices)
    if (SameLettersAnyCase(component, device, base))
      return true;
  return base == 4 && IsPortDigit(component[3]) &&
         (SameLettersAnyCase(component, "COM", 3) || SameLettersAnyCase(component, "LPT", 3));
}

bool NameRules::IsSafe(const char16_t* name, bool targetEmpty) {
  const char16_t* p = name;
  if (IsSeparator(*p)) {
    if (targetEmpty)
      return false;
    ++p;  // the composition drops one leading separator
  }
  for (;;) {
    const char16_t* start = p;
    while (*p != 0 && !IsSeparator(*p)) {
      if (IsRefusedCharacter(*p))
        return false;
      ++p;
    }
    const uint32_t length = uint32_t(p - start);
    if (*p == 0) {
      // The last component names the file. Empty (the whole name empty, or a folder entry's
      // closing separator) or "." it would name the folder above it: a file entry "", "." or
      // "a/." would be written over the target folder or a folder in it.
      const bool folderEntry = length == 0 && p != name;
      if (!folderEntry && (length == 0 || (length == 1 && *start == u'.')))
        return false;
    } else if (length == 0) {
      return false;  // an empty component: "a//b", or a second leading separator
    }
    if (IsDotsAndBlanks(start, length) || IsDeviceName(start, length))
      return false;
    if (*p == 0)
      return true;
    ++p;
  }
}
