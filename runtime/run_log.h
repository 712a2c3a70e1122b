#pragma once
// The log of an unattended run (-log:FILE): one line per entry with its outcome, a line for a
// failure with the text its box shows (or would show), and a last line with the exit code and
// its meaning. Appended to, so that the runs of a script follow each other in one file.
//
//   unzipped C:\out\docs\a.txt
//   kept     C:\out\b.txt
//   folder   docs/
//   failed   ZIP damaged: file C:\out\c.txt: Bad CRC 1234abcd (should be 89abcdef).  ...
//   exit 13: The data is invalid.
#include <cstdint>

namespace RunLog {

// The words that open a line.
extern const char Unzipped[];  // a file written
extern const char Kept[];      // an existing file left as it was (by the user or a policy)
extern const char Folder[];    // a folder entry, its folders created
extern const char Failed[];    // the run or the start ended here
extern const char Left[];      // a file of the temporary folder that could not be deleted

extern int File;  // the open log, 0 when there is none

// Opens path for appending, creating it when missing: 0, or the system's error code.
uint32_t Open(const char* path);

// One line: the word, padded to a column, and the text with its line breaks made blanks.
void Line(const char* word, const char* text);

// The last line, "exit N: meaning" (the system's text for N, or, when fromCommand, that N is
// the command's own exit code); closes the log. Nothing when there is none.
void Finish(uint32_t code, bool fromCommand);

// The line written for word and text, CR LF included, within size bytes: its length.
constexpr uint32_t LineSize = 800;
uint32_t FormatLine(char* out, uint32_t size, const char* word, const char* text);

}  // namespace RunLog
