/*
 * Maps a polled message number to what the poll does with it: cursor and mouse-move messages keep
 * the wait cursor, clicks and key presses may prompt an abort, and anything unlisted is
 * dispatched.
 */
#include "ui/abort_poll.h"

namespace {
// The window message numbers, as the Win32 headers define them.
constexpr uint32_t SetCursorMessage = 0x0020, VKeyToItem = 0x002E;
constexpr uint32_t NcMouseMove = 0x00A0, NcLButtonDown = 0x00A1, NcLButtonDblClk = 0x00A3;
constexpr uint32_t KeyDown = 0x0100, Char = 0x0102;
constexpr uint32_t MouseMove = 0x0200, LButtonDown = 0x0201, LButtonDblClk = 0x0203;
constexpr uint32_t TransitionBit = 0x80000000u;
}  // namespace

PollAction ClassifyPolledMessage(uint32_t message, uint32_t lParam) {
  switch (message) {
    case SetCursorMessage:
    case NcMouseMove:
    case MouseMove:
      return PollAction::HoldWaitCursor;
    case KeyDown:
    case LButtonDown:
    case LButtonDblClk:
    case NcLButtonDown:
    case NcLButtonDblClk:
    case VKeyToItem:
      return PollAction::AbortCandidate;
    case Char:
      // A character message is a candidate only with bit 31 of lParam set; otherwise it is dropped
      // undispatched.
      return (lParam & TransitionBit) ? PollAction::AbortCandidate : PollAction::Drop;
    default:
      return PollAction::Dispatch;
  }
}
