#pragma once
// What the poll during a run does with each message it takes from the queue. The decision is a
// pure function of the message number and lParam; the queue, the cursor and the question are
// in abort_poll_win32.cpp.
//
//   message              number  action
//   WM_SETCURSOR         0x0020  HoldWaitCursor
//   WM_NCMOUSEMOVE       0x00A0  HoldWaitCursor
//   WM_MOUSEMOVE         0x0200  HoldWaitCursor
//   WM_VKEYTOITEM        0x002E  AbortCandidate
//   WM_NCLBUTTONDOWN     0x00A1  AbortCandidate
//   WM_NCLBUTTONDBLCLK   0x00A3  AbortCandidate
//   WM_KEYDOWN           0x0100  AbortCandidate
//   WM_LBUTTONDOWN       0x0201  AbortCandidate
//   WM_LBUTTONDBLCLK     0x0203  AbortCandidate
//   WM_CHAR              0x0102  AbortCandidate with bit 31 of lParam set, else Drop
//   anything else                Dispatch (TranslateMessage, DispatchMessageA)
//
// An abort candidate counts only when it is aimed at the main dialog or one of its children;
// otherwise it is dropped. Nothing but Dispatch reaches a window procedure.
#include <cstdint>

enum class PollAction : uint8_t {
  HoldWaitCursor,  // SetCursor(WaitCursor), not dispatched
  AbortCandidate,  // may ask "Abort unzip operation?"
  Drop,            // removed and forgotten
  Dispatch,        // translated and dispatched
};

PollAction ClassifyPolledMessage(uint32_t message, uint32_t lParam);

// PollForAbort: serves the queue until it is empty (0) or the user has answered the abort
// question (1 for Yes, 0 for No; the candidate is never dispatched).
int PollForAbort();
