// The run's seam to the windows, filled with the real main dialog.
#include <windows.h>

#include "archive/failure.h"
#include "archive/run_ui.h"
#include "ui/main_dialog.h"

HWND MainDialog::Window = nullptr;

int RunUi::Show(const char* text, unsigned style) {
  return MessageBoxA(MainDialog::Window, text, Failure::Title, style);
}

void RunUi::SetStatus(const char*) {}
void RunUi::RefreshMeter(bool, uint16_t) {}
bool RunUi::PollForAbort() { return false; }
void RunUi::ShowCursor(bool) {}
