/*
 * Text helpers for command lines, each writing into the caller's buffer at the sizes
 * command_texts.h gives, without checking length.
 */
#include "ui/command_texts.h"

#include <cstring>

#include "archive/target_path.h"

namespace {

// Returns where the NUL landed, so the next text can be appended there.
char* CopyText(char* to, const char* from) {
  while ((*to = *from++) != '\0')
    ++to;
  return to;
}

}  // namespace

void ComposeCommandLine(char* line, const char* command, const char* parameters) {
  char* end = CopyText(line, command);
  if (parameters[0] != '\0') {
    *end++ = ' ';
    CopyText(end, parameters);
  }
}

const char* SplitCommand(const char* command, char* directory) {
  const char* p = command;
  while (*p != '\0')
    ++p;
  // Stops at the last backslash, or at the command's start when there is none.
  while (p != command && *p != '\\')
    --p;
  const char* file = p;
  if (*p == '\\') {
    file = p + 1;
    // A root keeps its backslash, so "C:\SETUP.EXE" gives directory "C:\" and file "SETUP.EXE".
    if (p == command || p[-1] == ':' || p[-1] == '\\' || p[-1] == '.')
      p = file;
  }
  char* d = directory;
  for (const char* c = command; c != p; ++c)
    *d++ = *c;
  *d = '\0';
  return file;
}

bool ArchiverCommandLine(char* line, const char* value, const char* programPath, bool zipExtension) {
  line[0] = '\0';
  // The program path: a quoted one whole with its quotes, else everything up to the first blank.
  const char* end = value;
  if (*value == '"') {
    do
      ++end;
    while (*end != '\0' && *end != '"');
    if (*end != '"' || end == value + 1)
      return false;
    ++end;
  } else {
    while (*end != '\0' && *end != ' ')
      ++end;
    if (end == value)
      return false;
  }
  char* out = line;
  while (value != end)
    *out++ = *value++;
  *out++ = ' ';
  *out++ = '"';
  char* path = out;
  out = CopyText(out, programPath);
  // Names under three characters are left as they are.
  if (zipExtension && out - path >= 3) {
    out[-3] = 'z';
    out[-2] = 'i';
    out[-1] = 'p';
  }
  *out++ = '"';
  *out = '\0';
  return true;
}

void FullCommandPath(char* path, const char* folder, const char* command) {
  path[0] = 0;
  // Neither a drive letter with ":" nor a leading "\", so it goes under folder.
  if (!(command[0] != 0 && command[1] == ':') && command[0] != '\\') {
    std::strcpy(path, folder);
    TargetPath::AppendSeparator(path);
  }
  std::strcat(path, command);
}
