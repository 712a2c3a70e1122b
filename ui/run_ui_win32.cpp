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

// A UTF-8 text in UTF-16 for the wide calls (MessageBoxW works on every Windows); false when
// it does not convert (Windows 95 has no UTF-8), and the ANSI call shows the bytes instead.
bool Widen(const char* text, WCHAR* wide, int size) { return MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, size) != 0; }

}  // namespace

int RunUi::Show(const char* text, unsigned style) {
  if (process.Silent)
    return SilentAnswer(style);
  WCHAR wide[MessageScratchSize], title[32];
  if ((style & Utf8Text) && Widen(text, wide, MessageScratchSize) && Widen(Failure::Title, title, sizeof title))
    return MessageBoxW(MainDialog::Window, wide, title, style & ~Utf8Text);
  return MessageBoxA(MainDialog::Window, text, Failure::Title, style & ~Utf8Text);
}

void RunUi::SetStatus(const char* text) {
  WCHAR wide[MessageScratchSize];
  if (!Widen(text, wide, MessageScratchSize) || !SetDlgItemTextW(MainDialog::Window, IdStatusLine, wide))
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
