// Placeholder until the main dialog lands: stores its handle and closes on Close.
#include "ui/main_dialog.h"

INT_PTR CALLBACK MainDialog::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: Window = dialog; return 1;
    case WM_COMMAND:
      if (wParam == IDCANCEL) EndDialog(dialog, 0);
      return wParam == IDCANCEL;
  }
  return 0;
}
