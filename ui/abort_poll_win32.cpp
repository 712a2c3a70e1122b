// The message loop of a run: the output calls PollForAbort after every write to a file.
#include <windows.h>

#include "runtime/messages.h"
#include "runtime/run_ui.h"
#include "runtime/startup_state.h"
#include "ui/abort_poll.h"
#include "ui/main_window.h"

namespace {

// Every control of the main dialog is its child.
bool AimedAtMainDialog(HWND window) {
  HWND dialog = MainDialog::Window;
  return window == dialog || GetParent(window) == dialog;
}

// Through RunUi::Show, so that a silent run, which has no dialog to aim at, never asks.
int AskAbort() {
  int answer = RunUi::Show(MessageCatalog::Text(MsgAbortQuestion),
                           RunUi::YesNo | RunUi::IconQuestion | RunUi::DefaultButton2);
  return answer == RunUi::AnswerYes ? 1 : 0;
}

}  // namespace

// The candidate that led to the question is never dispatched, whatever the answer; messages
// still queued wait for the next call.
int PollForAbort() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    switch (ClassifyPolledMessage(message.message, uint32_t(message.lParam))) {
      case PollAction::HoldWaitCursor:
        SetCursor(startup.WaitCursor);
        break;
      case PollAction::AbortCandidate:
        if (AimedAtMainDialog(message.hwnd))
          return AskAbort();
        break;
      case PollAction::Drop:
        break;
      case PollAction::Dispatch:
        TranslateMessage(&message);
        DispatchMessageA(&message);
        break;
    }
  }
  return 0;
}
