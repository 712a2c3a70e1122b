// The host calls as the Win32 calls of the same meaning; nothing more.
#include <windows.h>
#include <ntsecapi.h>
#undef OemToAnsi  // a <windows.h> macro for OemToCharA, which would rename Host::OemToAnsi

#include "runtime/host.h"

int Host::Open(const char* path, int mode) { return _lopen(path, mode); }

int Host::Read(int file, void* buffer, uint32_t count) { return int(_lread(HFILE(file), buffer, count)); }

int64_t Host::Seek(int file, int64_t offset, int origin) {
  LONG high = LONG(offset >> 32);
  const DWORD low = SetFilePointer(HANDLE(INT_PTR(file)), LONG(offset), &high, DWORD(origin));
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
    return FileError;
  return int64_t(uint64_t(uint32_t(high)) << 32 | low);
}

int Host::Create(const char* path) { return _lcreat(path, 0); }

int Host::Write(int file, const void* buffer, uint32_t count) {
  return int(_lwrite(HFILE(file), static_cast<LPCCH>(buffer), count));
}

void Host::Close(int file) { _lclose(HFILE(file)); }

uint32_t Host::TickCount() { return GetTickCount(); }

void* Host::Allocate(uint32_t size) { return LocalAlloc(LMEM_ZEROINIT, size); }

void* Host::AllocateUncleared(uint32_t size) { return LocalAlloc(LMEM_FIXED, size); }

void Host::Release(void* block) { LocalFree(block); }

bool Host::Find(const char* path, bool* isFolder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE)
    return false;
  FindClose(search);
  if (isFolder)
    *isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

bool Host::CreateFolder(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

unsigned Host::DriveType(const char* root) { return GetDriveTypeA(root); }

bool Host::VolumeLabel(const char* root, char* label, uint32_t size) {
  return GetVolumeInformationA(root, label, size, nullptr, nullptr, nullptr, nullptr, 0) != 0;
}

bool Host::SetCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != 0; }

bool Host::SetDosFileTime(int file, uint16_t dosDate, uint16_t dosTime) {
  FILETIME local, utc;
  if (!DosDateTimeToFileTime(dosDate, dosTime, &local))
    return false;
  // The offset from UTC in force on the file's own date, summer time or not, where Windows can
  // say it (XP on); elsewhere today's offset.
  typedef BOOL(WINAPI * LocalToUtc)(const TIME_ZONE_INFORMATION*, const SYSTEMTIME*, SYSTEMTIME*);
  LocalToUtc toUtc = reinterpret_cast<LocalToUtc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "TzSpecificLocalTimeToSystemTime")));
  SYSTEMTIME wall, universal;
  if (!toUtc || !FileTimeToSystemTime(&local, &wall) || !toUtc(nullptr, &wall, &universal) ||
      !SystemTimeToFileTime(&universal, &utc))
    LocalFileTimeToFileTime(&local, &utc);
  SetFileTime(HANDLE(INT_PTR(file)), &utc, &utc, &utc);
  return true;
}

namespace {

// The calls of a run's files and folders; every one fails with -1.
enum class PathCall { Attributes, CreateFolder, CreateFile, CreateNewFile };

// Windows 95, 98 and ME have the wide file calls only as stubs that fail. They run no 64-bit
// program, so the 64-bit stub carries no way round them.
bool WideCallsMissing() { return sizeof(void*) == 4 && (GetVersion() & 0x80000000) != 0; }

constexpr DWORD ShortPathLimit = MAX_PATH - 12;  // CreateDirectoryW's limit; files have MAX_PATH
constexpr DWORD LongPathSize = 32768 + 8;        // Windows' longest path and a "\\?\UNC\" prefix

INT_PTR CallWide(PathCall call, const WCHAR* path) {
  switch (call) {
    case PathCall::Attributes:
      return INT(GetFileAttributesW(path));
    case PathCall::CreateFolder:
      return CreateDirectoryW(path, nullptr) ? 1 : -1;
    default: {
      const DWORD how = call == PathCall::CreateFile ? CREATE_ALWAYS : CREATE_NEW;
      return INT_PTR(CreateFileW(path, GENERIC_WRITE, 0, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
  }
}

// The path in the ANSI code page, for Windows without the wide calls. Only a path that comes
// back from the ANSI code page as it was is used: a best fit could turn a fullwidth solidus
// into a separator.
INT_PTR CallAnsi(PathCall call, const WCHAR* path) {
  char ansi[MAX_PATH];
  WCHAR back[MAX_PATH];
  if (!WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, MAX_PATH, nullptr, nullptr) ||
      !MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, MAX_PATH) || lstrcmpW(back, path) != 0)
    return -1;
  bool isFolder = false;
  switch (call) {
    case PathCall::Attributes:
      return Host::Find(ansi, &isFolder) ? (isFolder ? FILE_ATTRIBUTE_DIRECTORY : 0) : -1;
    case PathCall::CreateFolder:
      return Host::CreateFolder(ansi) ? 1 : -1;
    case PathCall::CreateFile:
      return Host::Create(ansi);
    default:
      return -1;  // _lcreat has no form that leaves a file there alone
  }
}

// Every path is made absolute and normal (GetFullPathNameW), as Windows does it for a short
// one; one that passes MAX_PATH then takes the "\\?\" form (which takes no "..", "." or
// "/"), or "\\?\UNC" in place of a UNC path's first "\".
INT_PTR CallWithPath(PathCall call, const char16_t* wide) {
  const WCHAR* path = reinterpret_cast<const WCHAR*>(wide);
  if (WideCallsMissing())
    return CallAnsi(call, path);
  // One block for every call (the program has one thread, and no call here comes back in):
  // uninitialised data, which costs the file nothing and a run no allocation per path.
  static WCHAR block[LongPathSize];
  INT_PTR result = -1;
  WCHAR* form = block + 6;
  const DWORD length = GetFullPathNameW(path, LongPathSize - 6, form, nullptr);
  if (length != 0 && length < LongPathSize - 6) {
    if (length >= ShortPathLimit && form[0] == '\\' && form[1] == '\\' && form[2] != '?' && form[2] != '.') {
      form = block;  // \\server\share -> \\?\UNC\server\share
      CopyMemory(form, L"\\\\?\\UNC", 7 * sizeof(WCHAR));
    } else if (length >= ShortPathLimit && form[1] == ':') {
      form -= 4;
      CopyMemory(form, L"\\\\?\\", 4 * sizeof(WCHAR));
    }
    result = CallWide(call, form);
  }
  return result;
}

}  // namespace

bool Host::FindWide(const char16_t* path, bool* isFolder) {
  const INT_PTR attributes = CallWithPath(PathCall::Attributes, path);
  if (attributes == -1)
    return false;
  if (isFolder)
    *isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

bool Host::CreateFolderWide(const char16_t* path) { return CallWithPath(PathCall::CreateFolder, path) != -1; }

int Host::CreateWide(const char16_t* path) { return int(CallWithPath(PathCall::CreateFile, path)); }

int Host::CreateNewWide(const char16_t* path) { return int(CallWithPath(PathCall::CreateNewFile, path)); }

uint32_t Host::ToWide(unsigned codePage, const char* bytes, char16_t* out, uint32_t size, bool strict) {
  const int length = MultiByteToWideChar(codePage, strict ? MB_ERR_INVALID_CHARS : 0, bytes, -1,
                                         reinterpret_cast<WCHAR*>(out), int(size));
  return length > 0 ? uint32_t(length - 1) : 0;
}

uint32_t Host::ToUtf8(const char16_t* text, char* out, uint32_t size) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const WCHAR*>(text), -1, out, int(size),
                                         nullptr, nullptr);
  return length > 0 ? uint32_t(length - 1) : 0;
}

uint32_t Host::ReadVariable(const char* name, char* buffer, uint32_t size) {
  return GetEnvironmentVariableA(name, buffer, size);
}

uint32_t Host::WindowsFolder(char* buffer, uint32_t size) { return GetWindowsDirectoryA(buffer, size); }

const char* Host::NextCharacter(const char* p) { return CharNextA(p); }

void Host::EndProcess(uint32_t code) { ExitProcess(code); }

uint32_t Host::LastError() { return GetLastError(); }

int Host::OpenAppend(const char* path) {
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? FileError : int(INT_PTR(file));
}

void Host::ErrorText(uint32_t code, char* out, uint32_t size) {
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, out, size, nullptr))
    wsprintfA(out, "error %lu", (unsigned long)code);
}

bool Host::Random(void* out, uint32_t count) { return RtlGenRandom(out, count) != 0; }

uint32_t Host::ExpandVariables(const char* text, char* out, uint32_t size) {
  return ExpandEnvironmentStringsA(text, out, size);
}

void Host::OemToAnsi(char* text, uint32_t length) { OemToCharBuffA(text, text, length); }

void Host::FormatList(char* out, uint32_t, const char* format, va_list args) { wvsprintfA(out, format, args); }
