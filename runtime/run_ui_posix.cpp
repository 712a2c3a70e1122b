// Natively the run's windows are a recorder (run_ui_posix.h).
#include "runtime/run_ui_posix.h"

#include <cstring>

#include "runtime/process_state.h"
#include "runtime/run_ui.h"

RunUiRecorder runUiRecorder;

void RunUiRecorder::Reset() {
  // Every field but the answer hook is cleared: memset zeroes the whole recorder, so the hook is
  // saved first and put back, and only the ScopedHook that installed it removes it.
  int (*const hook)(const char*, unsigned) = answerHook;
  memset(this, 0, sizeof *this);
  answerHook = hook;
}

const char* RunUiRecorder::LastText() const {
  if (shownCount == 0)
    return "";
  // Only the first MaxShown boxes are stored, so past that the last stored one is returned;
  // shownCount 40 gives shown[31].
  int last = shownCount < MaxShown ? shownCount - 1 : MaxShown - 1;
  return shown[last].text;
}

int RunUi::Show(const char* text, unsigned style) {
  // In silent mode nothing is recorded or counted, and the answer comes from SilentAnswer.
  if (process.Silent)
    return SilentAnswer(style);
  // Boxes past MaxShown are counted in shownCount but not stored.
  if (runUiRecorder.shownCount < RunUiRecorder::MaxShown) {
    RunUiRecorder::Box& box = runUiRecorder.shown[runUiRecorder.shownCount];
    strncpy(box.text, text, RunUiRecorder::TextSize - 1);
    box.text[RunUiRecorder::TextSize - 1] = 0;
    box.style = style & ~RunUi::Utf8Text;
    box.utf8 = (style & RunUi::Utf8Text) != 0;
  }
  style &= ~RunUi::Utf8Text;
  ++runUiRecorder.shownCount;
  // A box whose low four style bits equal Ok asks nothing, so it takes no hook call and no
  // scripted answer.
  if ((style & 0xF) == RunUi::Ok)
    return RunUi::AnswerOk;
  if (runUiRecorder.answerHook)
    return runUiRecorder.answerHook(text, style);
  if (runUiRecorder.answersUsed < runUiRecorder.answerCount)
    return runUiRecorder.answers[runUiRecorder.answersUsed++];
  // A defaultAnswer of 0 stands for Yes.
  return runUiRecorder.defaultAnswer != 0 ? runUiRecorder.defaultAnswer : RunUi::AnswerYes;
}

void RunUi::SetStatus(const char* text) {
  strncpy(runUiRecorder.status, text, RunUiRecorder::TextSize - 1);
  runUiRecorder.status[RunUiRecorder::TextSize - 1] = 0;
  ++runUiRecorder.statusCount;
}

void RunUi::RefreshMeter(bool setPosition, uint16_t percent) {
  ++runUiRecorder.meterCount;
  if (setPosition) {
    ++runUiRecorder.meterPositions;
    runUiRecorder.lastPercent = percent;
  }
}

bool RunUi::PollForAbort() {
  ++runUiRecorder.pollCount;
  // With abortAtPoll 3, only the third poll returns true, and later polls return false again.
  return runUiRecorder.abortAtPoll != 0 && runUiRecorder.pollCount == runUiRecorder.abortAtPoll;
}

void RunUi::ShowCursor(bool wait) {
  runUiRecorder.waitCursor = wait;
  ++runUiRecorder.cursorChanges;
}
