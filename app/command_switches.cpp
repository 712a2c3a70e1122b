#include "app/command_switches.h"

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
  for (; *prefix != 0; ++text, ++prefix)
    if (*text != *prefix)
      return false;
  return true;
}

}  // namespace

char* FindCommandTail(char* commandLine) {
  if (commandLine[0] == 0)
    return commandLine;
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
  if (n >= TargetFolderSize) {
    process.TargetFolder[0] = 0;
    return false;
  }
  for (uint32_t i = 0; i < n; ++i)
    process.TargetFolder[i] = p[i];
  process.TargetFolder[n] = 0;
  return true;
}

namespace {

bool IsBlank(char c) { return c == ' '; }

// Letters in any case; other characters exactly. upper holds capitals.
bool SameLetter(char c, char upper) { return c == upper || (upper >= 'A' && upper <= 'Z' && c == char(upper + 32)); }

// Length of the name at p when p begins with it, in any case, else 0.
uint32_t NameAt(const char* p, const char* name) {
  uint32_t n = 0;
  for (; name[n] != 0; ++n)
    if (!SameLetter(p[n], name[n]))
      return 0;
  return n;
}

bool EndsWord(char c) { return c == 0 || IsBlank(c); }

// The value behind "NAME:", quoted or up to a blank; p moves behind it.
void TakeValue(char*& p, char*& value, uint32_t& length) {
  char end = ' ';
  if (*p == '"') {
    end = '"';
    ++p;
  }
  value = p;
  while (*p != 0 && *p != end)
    ++p;
  length = uint32_t(p - value);
  if (*p == '"')
    ++p;
}

// One switch of unattended use at p (behind its "-" or "/"); false, p unchanged, when the word
// is none of them.
bool TakeSwitch(char*& p, CommandSwitches& s) {
  uint32_t n;
  if ((n = NameAt(p, "SILENT")) != 0 && EndsWord(p[n])) {
    s.silent = true;
  } else if ((n = NameAt(p, "OVERWRITE")) != 0 && EndsWord(p[n])) {
    s.policy = CommandSwitches::OverwriteAll;
  } else if ((n = NameAt(p, "SKIP")) != 0 && EndsWord(p[n])) {
    s.policy = CommandSwitches::KeepAll;
  } else if ((n = NameAt(p, "?")) != 0 && EndsWord(p[n])) {
    s.help = true;
  } else if ((n = NameAt(p, "PASSWORD:")) != 0) {
    p += n;
    TakeValue(p, s.password, s.passwordLength);
    return true;
  } else if ((n = NameAt(p, "LOG:")) != 0) {
    p += n;
    TakeValue(p, s.log, s.logLength);
    return true;
  } else {
    return false;
  }
  p += n;
  return true;
}

// A run of switches of unattended use, blanks between them; p stops at the first other word.
void TakeSwitches(char*& p, CommandSwitches& s) {
  for (;;) {
    char* word = p;
    while (IsBlank(*word))
      ++word;
    if (*word != '-' && *word != '/')
      return;
    char* after = word + 1;
    if (!TakeSwitch(after, s) || !EndsWord(*after))
      return;
    p = after;
  }
}

}  // namespace

CommandSwitches ReadSwitches(char* tail) {
  CommandSwitches s = {};
  char* p = tail;
  TakeSwitches(p, s);
  s.rest = p;

  // Where ParseOptions' switch ends, when something may stand behind it.
  while (*p != 0 && *p != '-' && *p != '/')
    ++p;
  if (*p == 0 || Length(++p) < 4)
    return s;
  if (NameAt(p, "NOAUTO") != 0) {
    s.noAuto = true;
    while (!EndsWord(*p))
      ++p;
  } else if (NameAt(p, "AUTO") != 0) {
    p += 4;
    if (!EndsWord(*p))
      return s;  // a folder glued to the keyword runs to the end
    while (IsBlank(*p))
      ++p;
    if (*p == '"') {
      ++p;
      while (*p != 0 && *p != '"')
        ++p;
      if (*p == 0)
        return s;
      ++p;
    } else if (*p != 0) {
      return s;  // an unquoted folder runs to the end
    }
  } else {
    return s;
  }
  TakeSwitches(p, s);
  return s;
}
