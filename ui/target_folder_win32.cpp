// The folder rules' system calls in the stub: the ANSI code page's character stepping, the
// environment and the Windows folder.
#include <windows.h>

#include "ui/target_folder.h"

namespace {
const char* NextCharacter(const char* p) { return CharNextA(p); }

uint32_t ReadVariable(const char* name, char* buffer, uint32_t size) {
  return GetEnvironmentVariableA(name, buffer, size);
}

uint32_t WindowsFolder(char* buffer, uint32_t size) { return GetWindowsDirectoryA(buffer, size); }
}  // namespace

FolderEnvironment folderEnvironment = {NextCharacter, ReadVariable, WindowsFolder};
