#pragma once
// The main dialog: the program's one window besides message boxes and the password prompt.
#include <windows.h>

namespace MainDialog {
INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}  // namespace MainDialog
