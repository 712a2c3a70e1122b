#pragma once
// The text work on the command lines that the main dialog starts programs with (run_command.h):
// the command opened after unzipping, split for the shell, and the archiver's line.
//
// The archiver's line, from the registry value of "torvex\shell\open\command":
//
//   value                                       line
//   C:\APPS\ARCHIVER.EXE "%1"                   C:\APPS\ARCHIVER.EXE "D:\DL\SETUP.EXE"
//   "C:\Program Files\Arc\arc.exe" /open "%1"   "C:\Program Files\Arc\arc.exe" "D:\DL\SETUP.EXE"
//   C:\APPS\ARCHIVER.EXE                        C:\APPS\ARCHIVER.EXE "D:\DL\SETUP.EXE"
//
// An unquoted program path ends at the first blank, so a path with a blank in it has to be
// quoted, as installers write them. With zipExtension (a spanned set whose segments are .ZIP
// files) the last three characters of the quoted name become "zip": "D:\DL\SETUP.zip".
#include <cstdint>

#include "runtime/process_state.h"

constexpr uint32_t CommandLineSize = 740;   // command, blank and parameters, 256 characters each
// What is read of the registry value. A value stored without its NUL comes back as all 261
// bytes unterminated, so the buffer it is read into holds one byte more, left zero.
constexpr uint32_t ArchiverValueSize = 261;
// The value's program path (the whole value at worst, 261 characters), a blank, ProgramPath in
// quotes (260 characters and two quotes), the NUL.
constexpr uint32_t ArchiverLineSize = ArchiverValueSize + 1 + (PathBufferSize - 1) + 2 + 1;
static_assert(ArchiverLineSize == 525, "the archiver's line holds the longest value and program path");

// The line WinExec runs: the command, then a blank and the parameters when there are any.
void ComposeCommandLine(char* line, const char* command, const char* parameters);

// Splits a command at its last backslash. The text in front of it goes to directory (at least
// as large as the command); it keeps the backslash itself when a ":", a "\" or a "." stands in
// front of it ("C:\", "sub\\", ".\") or when it is the command's first character ("\"). The
// result is the file part behind the backslash. Without a backslash the directory is empty and
// the file part is the whole command.
const char* SplitCommand(const char* command, char* directory);

// The command by its full path (CommandLineSize bytes): as it stands when it is one already
// (a drive letter and ":", or a "\" first), else behind folder and one separator.
void FullCommandPath(char* path, const char* folder, const char* command);

// The archiver's line (ArchiverLineSize bytes) from the registry value (at most
// ArchiverValueSize characters) and the self-extractor's path (at most 260): the value's program path, a blank
// and programPath in quotes. False, with line empty, when the value names no program: it is
// empty, starts with a blank, or opens a quote that it does not close.
bool ArchiverCommandLine(char* line, const char* value, const char* programPath, bool zipExtension);
