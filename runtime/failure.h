#pragma once
// Fatal failures, the two abort points, and the process's exit code.
//
// A fatal failure shows its message box and unwinds to the current abort point with a code.
// During an extraction run that is the run's point, a setjmp in RecordWalker::Run; the frames
// between it and any Unwind hold nothing with a destructor (plain records and raw handles only),
// so a longjmp skips no clean-up. Outside a run the current point is the start-up point, which
// ends the process at once with the exit code of the failure and releases nothing. That also
// holds inside the main dialog between runs: the process simply ends there. C++ exceptions are
// not an option: they would grow the stub by ~150 KB, and mingw's DWARF unwinding cannot cross
// the Win32 callbacks of the dialog anyway.
#include <setjmp.h>

#include <cstdint>

struct AbortPoint {
  jmp_buf Where;
};

// The exit codes: Windows system error codes, so that a script can test them and
// "net helpmsg N" explains them. A file or folder that cannot be created or written gives the
// failed call's own code instead (Host::LastError), and a command after unzipping the shell's.
namespace Win32Error {
constexpr uint32_t Success = 0;
constexpr uint32_t PathNotFound = 3;       // no target folder at all
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t NotEnoughMemory = 8;
constexpr uint32_t InvalidData = 13;       // a damaged or incomplete image, entry, CRC
constexpr uint32_t InvalidDrive = 15;
constexpr uint32_t WrongDisk = 34;         // a disk of a set that a silent run cannot ask for
constexpr uint32_t NotSupported = 50;      // a compression method the stub does not read
constexpr uint32_t InvalidPassword = 86;   // none given, or a wrong one
constexpr uint32_t DiskFull = 112;
constexpr uint32_t InvalidName = 123;      // a name or folder refused
constexpr uint32_t FilenameTooLong = 206;
constexpr uint32_t OldWindows = 1150;      // Win32s
constexpr uint32_t NoAssociation = 1155;   // no program opens the command's file
constexpr uint32_t Cancelled = 1223;       // the user cancelled, aborted or closed
}  // namespace Win32Error

namespace Failure {

extern const char Title[];          // "Torvex Self-Extractor": caption of every message box
extern const char HeaderCorruptText[];

// The run's point while a run lasts, else none (the start-up point).
extern AbortPoint* Current;

// What the process ends with. Start-up sets Cancelled (closing the dialog without unzipping);
// a completed run sets Success, every failure its own code.
extern uint32_t ExitCode;

[[noreturn]] void Unwind(int code);
// Error box (none in a silent run), a line in the log, then Unwind(2) with exitCode set.
// kind: 0 for a text in the ANSI code page, RunUi::Utf8Text.
[[noreturn]] void Report(const char* text, uint32_t exitCode, unsigned kind = 0);
[[noreturn]] void HeaderCorrupt();  // Report with InvalidData
// The user cancelled (or a silent run could not ask): Unwind(code) with exitCode set.
[[noreturn]] void Cancel(int code, uint32_t exitCode = Win32Error::Cancelled);

// Host::LastError, or fallback when the failed call left none.
uint32_t CallError(uint32_t fallback);

}  // namespace Failure
