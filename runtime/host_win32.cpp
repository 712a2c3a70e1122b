// The host calls as the Win32 calls of the same meaning; nothing more.
#include <windows.h>
#include <ntsecapi.h>
#undef OemToAnsi  // a <windows.h> macro for OemToCharA, which would rename Host::OemToAnsi

#include "runtime/host.h"

int Host::Open(const char* path, int mode) { return _lopen(path, mode); }

int Host::Read(int file, void* buffer, uint32_t count) { return int(_lread(HFILE(file), buffer, count)); }

int32_t Host::Seek(int file, int32_t offset, int origin) { return _llseek(HFILE(file), offset, origin); }

int Host::Create(const char* path) { return _lcreat(path, 0); }

int Host::Write(int file, const void* buffer, uint32_t count) {
  return int(_lwrite(HFILE(file), static_cast<LPCCH>(buffer), count));
}

void Host::Close(int file) { _lclose(HFILE(file)); }

uint32_t Host::TickCount() { return GetTickCount(); }

void* Host::Allocate(uint32_t size) { return LocalAlloc(LMEM_ZEROINIT, size); }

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

bool Host::Utf8ToAnsi(char* text) {
  constexpr int NameBytes = 200, TextSize = 261;  // a stored name's longest; the text's size
  WCHAR wide[NameBytes + 1];
  BOOL usedDefault = FALSE;
  if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, NameBytes + 1))
    return false;
  if (GetACP() == CP_UTF8)
    return true;  // the name is in the ANSI code page already (and no flags go with CP_UTF8)
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, text, TextSize, nullptr,
                             &usedDefault) != 0 &&
         !usedDefault;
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
