// The run's seam to the windows, filled with the real main dialog.
#include <windows.h>

#include "runtime/failure.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "runtime/startup_state.h"
#include "ui/abort_poll.h"
#include "ui/dialog_ids.h"
#include "ui/main_window.h"

namespace {
// InvalidateRect with no window would repaint every window of the desktop.
void InvalidateItem(int id) {
  HWND item = GetDlgItem(MainDialog::Window, id);
  if (item != nullptr)
    InvalidateRect(item, nullptr, FALSE);
}
}  // namespace

int RunUi::Show(const char* text, unsigned style) {
  if (process.Silent)
    return SilentAnswer(style);
  return MessageBoxA(MainDialog::Window, text, Failure::Title, style);
}

void RunUi::SetStatus(const char* text) {
  SetDlgItemTextA(MainDialog::Window, IdStatusLine, text);
  InvalidateItem(IdStatusLine);
}

void RunUi::RefreshMeter(bool setPosition, uint16_t percent) {
  if (setPosition)
    SendDlgItemMessageA(MainDialog::Window, IdMeter, MeterSetPos, percent, 0);
  InvalidateItem(IdMeter);
  UpdateWindow(MainDialog::Window);
}

bool RunUi::PollForAbort() { return ::PollForAbort() != 0; }

void RunUi::ShowCursor(bool wait) { SetCursor(wait ? startup.WaitCursor : startup.ArrowCursor); }
