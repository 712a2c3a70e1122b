/*
 * Writes the unattended-run log: Open appends to a file, Line writes each entry formatted by
 * FormatLine, and Finish adds the exit-code line and closes. While File is 0, Line and Finish do
 * nothing.
 */
#include "runtime/run_log.h"

#include "runtime/host.h"

const char RunLog::Unzipped[] = "unzipped";
const char RunLog::Kept[] = "kept";
const char RunLog::Folder[] = "folder";
const char RunLog::Failed[] = "failed";
const char RunLog::Left[] = "left";

int RunLog::File = 0;

namespace {
constexpr uint32_t WordColumn = 9;  // the longest word and a blank
const char CommandCode[] = "the exit code of the command";
}  // namespace

uint32_t RunLog::FormatLine(char* out, uint32_t size, const char* word, const char* text) {
  uint32_t n = 0;
  // With size 800, word, padding and text take at most 797 bytes.
  const uint32_t last = size - 3;  // room for CR LF and the NUL
  for (; *word != 0 && n < last; ++word)
    out[n++] = *word;
  // "kept" gets five blanks and "unzipped" one, so texts start in column 9.
  while (n < WordColumn && n < last)
    out[n++] = ' ';
  for (; *text != 0 && n < last; ++text)
    out[n++] = (*text == '\r' || *text == '\n') ? ' ' : *text;
  // With an empty text the padding is trimmed away as well.
  while (n > 0 && out[n - 1] == ' ')
    --n;
  out[n++] = '\r';
  out[n++] = '\n';
  out[n] = 0;
  return n;
}

uint32_t RunLog::Open(const char* path) {
  int file = Host::OpenAppend(path);
  if (file == Host::FileError)
    return Host::LastError();
  File = file;
  return 0;
}

void RunLog::Line(const char* word, const char* text) {
  if (File == 0)
    return;
  char line[LineSize];
  Host::Write(File, line, FormatLine(line, sizeof line, word, text));
}

void RunLog::Finish(uint32_t code, bool fromCommand) {
  if (File == 0)
    return;
  char word[24], meaning[LineSize / 2];
  Host::Format(word, sizeof word, "exit %lu:", (unsigned long)code);
  // Only system codes get a system text.
  if (!fromCommand)
    Host::ErrorText(code, meaning, sizeof meaning);
  Line(word, fromCommand ? CommandCode : meaning);
  // Reset so later Line and Finish calls do nothing.
  Host::Close(File);
  File = 0;
}
