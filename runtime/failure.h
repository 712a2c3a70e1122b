#pragma once
// Fatal failures and the two abort points.
//
// A fatal failure shows its message box and unwinds to the current abort point with a code.
// During an extraction run that is the run's point, a setjmp in RecordWalker::Run; the frames
// between it and any Unwind hold nothing with a destructor (plain records and raw handles only),
// so a longjmp skips no clean-up. Outside a run the current point is the start-up point, which
// ends the process at once with exit code 0 and releases nothing. That also holds inside the
// main dialog between runs: the process simply ends there. C++ exceptions are not an option:
// they would grow the stub by ~150 KB, and mingw's DWARF unwinding cannot cross the Win32
// callbacks of the dialog anyway.
#include <setjmp.h>

struct AbortPoint {
  jmp_buf Where;
};

namespace Failure {

extern const char Title[];          // "Torvex Self-Extractor": caption of every message box
extern const char HeaderCorruptText[];

// The run's point while a run lasts, else none (the start-up point).
extern AbortPoint* Current;

[[noreturn]] void Unwind(int code);
// An error box, then Unwind(2). kind: 0 for a text in the ANSI code page, RunUi::Utf8Text.
[[noreturn]] void Report(const char* text, unsigned kind = 0);
[[noreturn]] void HeaderCorrupt();

}  // namespace Failure
