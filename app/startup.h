#pragma once
// The start-up sequence, from the font to shutdown; it fills `startup` (runtime/startup_state.h).
#include <windows.h>

// Returns 0 on every path; a fatal failure before the dialog ends the process where it happens
// (the start-up abort point).
int StartUp(HINSTANCE instance, HINSTANCE previous, char* commandTail, int show);
