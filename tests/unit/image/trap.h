#pragma once
// Runs a piece of code under an abort point of the test's own, as the run's point would be,
// so a fatal failure comes back here with its code instead of ending the test program.
#include <csetjmp>

#include "runtime/failure.h"

constexpr int TrapNone = -1;  // the code ran to its end

inline int Trap(void (*body)()) {
  static AbortPoint point;
  AbortPoint* saved = Failure::Current;
  Failure::Current = &point;
  int code = setjmp(point.Where);
  if (code == 0) {
    body();
    code = TrapNone;
  }
  Failure::Current = saved;
  return code;
}
