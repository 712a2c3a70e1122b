#pragma once
// The target folder's default (TMP, then TEMP, then the Windows folder's TEMP subfolder) and the
// test that refuses a folder path with a separator byte inside a double-byte character.
// Portable: the system calls (environment, Windows folder, character stepping, folder search
// and creation) are Host's.
#include <cstdint>

constexpr uint32_t DefaultFolderBufferSize = 264;
constexpr uint32_t WindowsFolderLimit = 250;

// 1 when a double-byte character of the path has "/" or "\" as its first or second byte;
// 0 otherwise, also for NULL and "".
int HasUnsupportedChars(const char* path);

// 1 and the default in destination (at least 261 bytes), or 0 with destination untouched.
int DefaultTargetFolder(char* destination);

// 1 when the variable holds a usable folder (not empty, at most 260 characters, accepted by
// HasUnsupportedChars), left in buffer (at least 261 bytes). The folder need not exist.
int ReadTempVariable(const char* name, char* buffer);

// 1 when the Windows folder's TEMP subfolder exists or could be created and is accepted by
// HasUnsupportedChars; its path is left in buffer (DefaultFolderBufferSize bytes).
int WindowsTempFolder(char* buffer);

// The header's or the command line's folder with its environment variables (%TEMP%,
// %LOCALAPPDATA%, ...) expanded, in place. A variable that does not exist stays as written, for
// HasUnknownVariable to refuse. False, folder unchanged, when the result is longer than 260.
bool ExpandFolder(char* folder);

// True when a "%NAME%" is left in the folder, a variable that did not expand.
bool HasUnknownVariable(const char* folder);

// A fresh private folder for one run under the user's temporary folder (DefaultTargetFolder):
// "tvx" and 16 random hexadecimal digits, created here, so that nobody can have put a file in it
// first. A name that exists already is never used: another is drawn. 0 and its path in folder
// (PathBufferSize bytes), else the failed call's error code.
constexpr uint32_t RunFolderTries = 8;
uint32_t MakeRunFolder(char* folder);

// Appends a separator when needed and "TEMP"; 1 when a folder now stands there (found or
// created), 0 when it could not be created or a file has the name.
int EnsureTempSubfolder(char* path);
