#pragma once
// The main dialog's window: stored during the dialog's initialisation, from then on the owner
// of every message box and the window whose status line and meter a run updates.
#include <windows.h>

namespace MainDialog {
// The dialog's handle from its initialisation on; none before.
extern HWND Window;
}  // namespace MainDialog
