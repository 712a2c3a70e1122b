// What the poll during a run does with each kind of message.
#include <gtest/gtest.h>

#include "ui/abort_poll.h"

namespace {

// One message, its lParam and the action ClassifyPolledMessage must return for them.
struct PollCase {
  const char* name;
  uint32_t message;
  uint32_t lParam;
  PollAction action;
};

// Set means the key is being released; clear means it is pressed.
constexpr uint32_t Released = 0x80000000u;  // bit 31 of lParam: the transition state

// Pointer movement and cursor requests keep the wait cursor. Key presses, left-button presses and
// double-clicks in the client or non-client area, WM_VKEYTOITEM and a released WM_CHAR may abort
// the run. A pressed WM_CHAR is dropped. The other listed messages are dispatched, among them
// right and middle buttons, button releases, system keys, painting, timers, commands and WM_QUIT.
const PollCase kCases[] = {
    {"WM_SETCURSOR",         0x0020, 0,        PollAction::HoldWaitCursor},
    {"WM_NCMOUSEMOVE",       0x00A0, 0,        PollAction::HoldWaitCursor},
    {"WM_MOUSEMOVE",         0x0200, 0,        PollAction::HoldWaitCursor},
    {"WM_KEYDOWN",           0x0100, 0x1C0001, PollAction::AbortCandidate},
    {"WM_LBUTTONDOWN",       0x0201, 0,        PollAction::AbortCandidate},
    {"WM_LBUTTONDBLCLK",     0x0203, 0,        PollAction::AbortCandidate},
    {"WM_NCLBUTTONDOWN",     0x00A1, 0,        PollAction::AbortCandidate},
    {"WM_NCLBUTTONDBLCLK",   0x00A3, 0,        PollAction::AbortCandidate},
    {"WM_VKEYTOITEM",        0x002E, 0,        PollAction::AbortCandidate},
    {"WM_CHAR_released",     0x0102, Released | 1, PollAction::AbortCandidate},
    {"WM_CHAR_pressed",      0x0102, 0x1E0001, PollAction::Drop},
    {"WM_KEYUP",             0x0101, Released | 1, PollAction::Dispatch},
    {"WM_SYSKEYDOWN",        0x0104, 0x20000001, PollAction::Dispatch},
    {"WM_SYSCHAR",           0x0106, 0,        PollAction::Dispatch},
    {"WM_RBUTTONDOWN",       0x0204, 0,        PollAction::Dispatch},
    {"WM_RBUTTONUP",         0x0205, 0,        PollAction::Dispatch},
    {"WM_LBUTTONUP",         0x0202, 0,        PollAction::Dispatch},
    {"WM_MBUTTONDOWN",       0x0207, 0,        PollAction::Dispatch},
    {"WM_NCRBUTTONDOWN",     0x00A4, 0,        PollAction::Dispatch},
    {"WM_PAINT",             0x000F, 0,        PollAction::Dispatch},
    {"WM_TIMER",             0x0113, 0,        PollAction::Dispatch},
    {"WM_COMMAND",           0x0111, 0,        PollAction::Dispatch},
    {"WM_QUIT",              0x0012, 0,        PollAction::Dispatch},
};

class PollClassificationTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollClassificationTest, Classifies) {
  const PollCase& c = GetParam();
  EXPECT_EQ(ClassifyPolledMessage(c.message, c.lParam), c.action);
}

// Each case is named after its message, so a failure names the message that was misclassified.
INSTANTIATE_TEST_SUITE_P(Messages, PollClassificationTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

// lParam matters for WM_CHAR alone.
TEST(PollClassification, LParamIgnoredOutsideWmChar) {
  // The list holds messages of each action except Drop. WM_KEYUP, whose table case sets the
  // release bit, is checked here with that bit clear and with all bits set.
  for (uint32_t message : {0x0020u, 0x0100u, 0x0201u, 0x00A1u, 0x0101u, 0x000Fu}) {
    // The message number is streamed so that a failure shows which one differed.
    EXPECT_EQ(ClassifyPolledMessage(message, 0), ClassifyPolledMessage(message, 0xFFFFFFFFu)) << message;
  }
}

}  // namespace
