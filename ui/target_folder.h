#pragma once
// The target folder's default (TMP, then TEMP, then the Windows folder's TEMP subfolder) and the
// test that refuses a folder path with a separator byte inside a double-byte character.
// Portable: the few system calls go through `folderEnvironment` (target_folder_win32.cpp in the
// stub, target_folder_posix.cpp natively; tests put their own functions there) and Host.
#include <cstdint>

constexpr uint32_t DefaultFolderBufferSize = 264;
constexpr uint32_t WindowsFolderLimit = 250;

struct FolderEnvironment {
  // CharNextA: the next character (not named CharNext: <windows.h> makes that a macro); a double-byte character counts as one of two bytes.
  const char* (*NextCharacter)(const char* p);
  // GetEnvironmentVariableA: the length of the value, the size needed (NUL included) when it
  // does not fit, 0 when the variable is missing or empty.
  uint32_t (*ReadVariable)(const char* name, char* buffer, uint32_t size);
  // GetWindowsDirectoryA: the same convention.
  uint32_t (*WindowsFolder)(char* buffer, uint32_t size);
};

extern FolderEnvironment folderEnvironment;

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

// Appends a separator when needed and "TEMP"; 1 when a folder now stands there (found or
// created), 0 when it could not be created or a file has the name.
int EnsureTempSubfolder(char* path);
