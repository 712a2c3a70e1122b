/*
 * Chooses the folder a run unzips into: a default from TMP, TEMP or the Windows folder's TEMP
 * subfolder, an expanded folder given by the header or command line, or a fresh randomly named
 * folder for one run. Each candidate path must pass HasUnsupportedChars, which steps through
 * characters with Host::NextCharacter. DefaultTargetFolder tries its three sources in order and
 * stops at the first that passes. MakeRunFolder builds its name on that default.
 */
#include "ui/target_folder.h"

#include <cstring>

#include "archive/target_path.h"
#include "runtime/failure.h"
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
    // A step that does not move forward is forced one byte on, so the loop always reaches the NUL.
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
  // A length at or above the buffer size is the size the value needs, not what was copied, so an
  // overlong value is refused.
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

bool ExpandFolder(char* folder) {
  char expanded[PathBufferSize];
  uint32_t size = Host::ExpandVariables(folder, expanded, PathBufferSize);
  // A size above the buffer means the expansion did not fit; folder is then left as it was.
  if (size == 0 || size > PathBufferSize)
    return false;
  std::strcpy(folder, expanded);
  return true;
}

bool HasUnknownVariable(const char* folder) {
  const char* open = std::strchr(folder, '%');
  if (open == nullptr)
    return false;
  const char* close = std::strchr(open + 1, '%');
  // An empty pair "%%" is skipped and the search goes on after it: "a%%b%X%" finds "%X%" and gives
  // true.
  return close != nullptr && (close > open + 1 || HasUnknownVariable(close + 1));
}

uint32_t MakeRunFolder(char* folder) {
  static const char digits[] = "0123456789abcdef";
  // NameLength is 3 + 2 * 8 = 19 characters.
  constexpr uint32_t RandomBytes = 8, NameLength = 3 + 2 * RandomBytes;
  char base[DefaultFolderBufferSize];
  if (!DefaultTargetFolder(base))
    return Win32Error::PathNotFound;
  TargetPath::AppendSeparator(base);
  uint32_t length = uint32_t(std::strlen(base));
  // The 19-character name and its NUL must fit in PathBufferSize.
  if (length + NameLength >= PathBufferSize)
    return Win32Error::FilenameTooLong;
  uint32_t error = Win32Error::AccessDenied;
  for (uint32_t attempt = 0; attempt < RunFolderTries; ++attempt) {
    uint8_t random[RandomBytes];
    if (!Host::Random(random, RandomBytes))
      return Failure::CallError(Win32Error::NotEnoughMemory);
    std::strcpy(folder, base);
    char* name = folder + length;
    name[0] = 't';
    name[1] = 'v';
    name[2] = 'x';
    for (uint32_t i = 0; i < RandomBytes; ++i) {
      // Each random byte gives two digits, high nibble first: 0x3c gives "3c".
      name[3 + 2 * i] = digits[random[i] >> 4];
      name[4 + 2 * i] = digits[random[i] & 15];
    }
    name[NameLength] = 0;
    // A failed create, such as a name that already exists, draws new bytes, for up to
    // RunFolderTries attempts.
    if (Host::CreateFolder(folder))
      return 0;
    error = Failure::CallError(Win32Error::AccessDenied);
  }
  // Every attempt failed, so folder is left empty.
  folder[0] = 0;
  return error;
}
