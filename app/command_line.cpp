/*
 * Splits the command tail off the program name and reads switches from it. ParseOptions writes
 * what it finds into the shared process state and upper-cases its own switch word inside the tail,
 * so a first switch "-info" no longer matches HasInfoSwitch once ParseOptions has run.
 */
#include "app/command_line.h"

#include <cstdint>

#include "runtime/process_state.h"

namespace {

uint32_t Length(const char* text) {
  uint32_t n = 0;
  while (text[n] != 0)
    ++n;
  return n;
}

bool StartsWith(const char* text, const char* prefix) {
  // Stops at the first difference; a text shorter than prefix ends at its NUL, which differs from
  // any character of prefix.
  for (; *prefix != 0; ++text, ++prefix)
    if (*text != *prefix)
      return false;
  return true;
}

}  // namespace

char* FindCommandTail(char* commandLine) {
  if (commandLine[0] == 0)
    return commandLine;
  // Example: "C:\a b\x.exe" -auto ends at the closing quote, which is stepped over, so the tail is
  // " -auto".
  char end = commandLine[0] == '"' ? '"' : ' ';
  char* p = commandLine + 1;
  while (*p != 0 && *p != end)
    ++p;
  if (*p == end)
    ++p;
  return p;
}

bool HasInfoSwitch(const char* tail) {
  for (; *tail != 0; ++tail)
    if (StartsWith(tail, "-info"))
      return true;
  return false;
}

bool ParseOptions(char* tail, const char* autoWord, const char* noAutoWord) {
  char* p = tail;
  while (*p != 0 && *p != '-' && *p != '/')
    ++p;
  if (*p == 0)
    return true;
  ++p;
  uint32_t autoLength = Length(autoWord);
  uint32_t noAutoLength = Length(noAutoWord);
  // Too short to hold even the shorter keyword: nothing is upper-cased and the process state is
  // left alone.
  if (Length(p) < (autoLength < noAutoLength ? autoLength : noAutoLength))
    return true;

  for (char* c = p; *c != 0 && *c != ' '; ++c)
    *c = char(*c & 0xDF);

  if (StartsWith(p, noAutoWord)) {
    process.AutoMode = false;
    return true;
  }
  if (!StartsWith(p, autoWord))
    return true;
  process.AutoMode = true;

  p += autoLength;
  while (*p == ' ')
    ++p;
  if (*p == 0)
    return true;
  bool quoted = *p == '"';
  if (quoted)
    ++p;
  uint32_t n = 0;
  while (p[n] != 0 && !(quoted && p[n] == '"'))
    ++n;
  // n characters and their NUL need n + 1 bytes, so at most TargetFolderSize - 1 characters fit.
  if (n >= TargetFolderSize) {
    process.TargetFolder[0] = 0;
    return false;
  }
  for (uint32_t i = 0; i < n; ++i)
    process.TargetFolder[i] = p[i];
  process.TargetFolder[n] = 0;
  return true;
}
