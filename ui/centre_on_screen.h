#pragma once
// Both dialogs open in the middle of the screen.
#include <windows.h>

// Moves a window to the middle of the screen without activating it.
void CentreOnScreen(HWND window);
