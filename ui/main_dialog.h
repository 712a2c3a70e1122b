#pragma once
// The main dialog: the program's one window besides message boxes and the password prompt.
#include <windows.h>

namespace MainDialog {
// The dialog's handle from its initialisation on; none before. Owner of every message box.
extern HWND Window;

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}  // namespace MainDialog

// Moves a window to the middle of the screen without activating it (both dialogs do this).
void CentreOnScreen(HWND window);
