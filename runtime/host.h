#pragma once
// The operating-system calls the portable code makes, one function each. The stub implements
// them with the Win32 calls of the same meaning (host_win32.cpp); the native build with POSIX
// calls (host_posix.cpp), so the decoder, the walker and the paths run under tests and fuzzers.
#include <cstdarg>
#include <cstdint>

namespace Host {

// Files, in the manner of the 16-bit-compatible calls: a handle is an int, FileError is failure.
constexpr int FileError = -1;
constexpr int OpenReadDenyWrite = 0x20;  // OF_READ | OF_SHARE_DENY_WRITE
constexpr int OpenReadDenyNone = 0x40;   // OF_READ | OF_SHARE_DENY_NONE
constexpr int SeekFromStart = 0;
constexpr int SeekFromCurrent = 1;
constexpr int SeekFromEnd = 2;

int Open(const char* path, int mode);                        // _lopen
int Read(int file, void* buffer, uint32_t count);            // _lread: count read, or FileError
// SetFilePointer with its high part, so that positions reach past 2 GiB: the new position, or
// FileError. (The 16-bit-compatible _llseek takes and gives only signed 32-bit positions.)
int64_t Seek(int file, int64_t offset, int origin);
int Create(const char* path);                                // _lcreat(path, 0): create or truncate
int Write(int file, const void* buffer, uint32_t count);     // _lwrite: count written, or FileError
void Close(int file);                                        // _lclose

// Zero-filled blocks of local memory (LocalAlloc with LMEM_ZEROINIT); nullptr on failure.
void* Allocate(uint32_t size);
// A block of local memory whose contents are left as they come (LocalAlloc with LMEM_FIXED),
// for one that is written whole before it is read; nullptr on failure. Released with Release.
void* AllocateUncleared(uint32_t size);
void Release(void* block);

// Folders and files.
bool Find(const char* path, bool* isFolder);                 // FindFirstFileA, closed at once
bool CreateFolder(const char* path);                         // CreateDirectoryA, no security attributes
unsigned DriveType(const char* root);                        // GetDriveTypeA of "X:\"
bool SetCurrentFolder(const char* path);                     // SetCurrentDirectoryA
// GetVolumeInformationA of "X:\": the volume label into size bytes; false when the drive has no
// readable disk.
bool VolumeLabel(const char* root, char* label, uint32_t size);
// DosDateTimeToFileTime, LocalFileTimeToFileTime, SetFileTime (creation, access and write alike).
// Returns false when the date does not convert.
bool SetDosFileTime(int file, uint16_t dosDate, uint16_t dosTime);

// The files and folders of a run, by UTF-16 paths of any length up to Windows' 32,767
// characters: a path that would pass MAX_PATH is made absolute and normal (GetFullPathNameW)
// and used in the "\\?\" form. Where the wide calls are missing (Windows 95, 98 and ME)
// the path goes to the ANSI call in the ANSI code page, and a path with a character that has
// no exact form there, or longer than MAX_PATH, fails.
bool FindWide(const char16_t* path, bool* isFolder);         // GetFileAttributesW
bool CreateFolderWide(const char16_t* path);                 // CreateDirectoryW, no security attributes
int CreateWide(const char16_t* path);                        // CreateFileW: create or truncate, normal attributes
// CreateFileW with CREATE_NEW: a new file only where nothing has the name yet; FileError when
// a file or folder has it, when it cannot be made, and always where the wide calls are missing.
int CreateNewWide(const char16_t* path);

// Text conversions. A code page is CodePageAnsi (the system's ANSI code page) or CodePageUtf8.
constexpr unsigned CodePageAnsi = 0;     // CP_ACP
constexpr unsigned CodePageUtf8 = 65001; // CP_UTF8
// MultiByteToWideChar: the NUL-terminated bytes in UTF-16 into out (size characters with the
// NUL). The length, or 0 when they do not fit, or (strict) when they are no valid text of the
// code page (MB_ERR_INVALID_CHARS: an overlong form, a surrogate, a sequence cut short). Not
// strict, such bytes become replacement characters: for showing a name only. The native
// stand-in takes the ANSI code page to be HostPosix::AnsiCodePage.
uint32_t ToWide(unsigned codePage, const char* bytes, char16_t* out, uint32_t size, bool strict);
// WideCharToMultiByte into UTF-8, for messages: the length, or 0 when it does not fit.
uint32_t ToUtf8(const char16_t* text, char* out, uint32_t size);

// The target folder's default. GetEnvironmentVariableA: the length of the value; the size it
// needs (NUL included) when it does not fit in size bytes; 0 when the variable is missing or
// empty. GetWindowsDirectoryA: the same convention. The native stand-in has no Windows folder.
uint32_t ReadVariable(const char* name, char* buffer, uint32_t size);
uint32_t WindowsFolder(char* buffer, uint32_t size);
// CharNextA: the next character of a text in the ANSI code page, where a double-byte character
// is one step of two bytes. The native stand-in steps one byte at a time (code page 1252).
const char* NextCharacter(const char* p);

[[noreturn]] void EndProcess(uint32_t code);                 // ExitProcess(code)

// GetLastError: the code of the last call that failed.
uint32_t LastError();
// CreateFileA with FILE_APPEND_DATA and OPEN_ALWAYS: a file that Write appends to, created when
// missing, or FileError (LastError says why).
int OpenAppend(const char* path);
// FormatMessageA of the system's text for an error code, into size bytes; "error N" when the
// system has none.
void ErrorText(uint32_t code, char* out, uint32_t size);
// ExpandEnvironmentStringsA: text with every %NAME% of a known variable replaced by its value
// (an unknown one stays as written), into size bytes. The length with the NUL, which is more than
// size when it did not fit; 0 on failure.
uint32_t ExpandVariables(const char* text, char* out, uint32_t size);
// RtlGenRandom: count bytes from the system's random number generator; false when it failed.
bool Random(void* out, uint32_t count);

// GetTickCount: milliseconds since the system started, wrapping to 0 after 49.7 days; on Windows
// it moves in steps of 10 to 16 ms. Cheap enough to read after every write: no call into the
// kernel. Only differences of two readings mean anything.
uint32_t TickCount();

}  // namespace Host

namespace Host {
// OemToCharBuffA in place: the catalogue's texts from the OEM to the ANSI code page.
void OemToAnsi(char* text, uint32_t length);

// wvsprintfA: the caller guarantees that the text fits in size bytes (the Win32 call cannot be
// told the size; the native build checks it and stops the program when it would not fit).
// Directives used: %s %d %u %lu %08lx (pass unsigned long for the l forms).
void FormatList(char* out, uint32_t size, const char* format, va_list args);

inline void Format(char* out, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatList(out, size, format, args);
  va_end(args);
}
}  // namespace Host
