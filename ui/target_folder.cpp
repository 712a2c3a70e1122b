#include "ui/target_folder.h"

#include <cstring>

#include "archive/target_path.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"

namespace {
bool IsSeparatorByte(char c) { return c == '/' || c == '\\'; }
}  // namespace

int HasUnsupportedChars(const char* path) {
  if (path == nullptr)
    return 0;
  for (const char* p = path; *p != '\0';) {
    const char* next = Host::NextCharacter(p);
    if (next <= p)
      next = p + 1;
    if (next - p > 1 && (IsSeparatorByte(p[0]) || IsSeparatorByte(p[1])))
      return 1;
    p = next;
  }
  return 0;
}

int ReadTempVariable(const char* name, char* buffer) {
  uint32_t length = Host::ReadVariable(name, buffer, PathBufferSize);
  if (length == 0 || length >= PathBufferSize)
    return 0;
  return HasUnsupportedChars(buffer) ? 0 : 1;
}

int EnsureTempSubfolder(char* path) {
  TargetPath::AppendSeparator(path);
  std::strcat(path, MessageCatalog::Text(MsgTemp));
  bool isFolder = false;
  if (!Host::Find(path, &isFolder))
    return Host::CreateFolder(path) ? 1 : 0;
  return isFolder ? 1 : 0;
}

int WindowsTempFolder(char* buffer) {
  uint32_t length = Host::WindowsFolder(buffer, WindowsFolderLimit);
  if (length == 0 || length >= WindowsFolderLimit)
    return 0;
  if (!EnsureTempSubfolder(buffer))
    return 0;
  return HasUnsupportedChars(buffer) ? 0 : 1;
}

int DefaultTargetFolder(char* destination) {
  char folder[DefaultFolderBufferSize];
  if (!ReadTempVariable("TMP", folder) && !ReadTempVariable("TEMP", folder) && !WindowsTempFolder(folder))
    return 0;
  TargetPath::StripSeparator(folder);
  std::strcpy(destination, folder);
  return 1;
}
