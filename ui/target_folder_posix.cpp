// Native stand-in: the environment of the process, a single-byte code page and no Windows
// folder. Tests replace the functions they need.
#include <cstdlib>
#include <cstring>

#include "ui/target_folder.h"

namespace {
const char* NextByte(const char* p) { return *p ? p + 1 : p; }

uint32_t ReadVariable(const char* name, char* buffer, uint32_t size) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return 0;
  uint32_t length = uint32_t(std::strlen(value));
  if (length >= size)
    return length + 1;
  std::memcpy(buffer, value, length + 1);
  return length;
}

uint32_t NoWindowsFolder(char*, uint32_t) { return 0; }
}  // namespace

FolderEnvironment folderEnvironment = {NextByte, ReadVariable, NoWindowsFolder};
