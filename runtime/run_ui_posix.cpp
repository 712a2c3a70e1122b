// Natively the run's windows are a recorder (run_ui_recorder.h).
#include <cstring>

#include "runtime/run_ui.h"
#include "runtime/run_ui_recorder.h"

RunUiRecorder runUiRecorder;

void RunUiRecorder::Reset() {
  memset(this, 0, sizeof *this);
}

const char* RunUiRecorder::LastText() const {
  if (shownCount == 0)
    return "";
  int last = shownCount < MaxShown ? shownCount - 1 : MaxShown - 1;
  return shown[last].text;
}

int RunUi::Show(const char* text, unsigned style) {
  RunUiRecorder& r = runUiRecorder;
  if (r.shownCount < RunUiRecorder::MaxShown) {
    RunUiRecorder::Box& box = r.shown[r.shownCount];
    strncpy(box.text, text, RunUiRecorder::TextSize - 1);
    box.text[RunUiRecorder::TextSize - 1] = 0;
    box.style = style;
  }
  ++r.shownCount;
  if ((style & 0xF) == RunUi::Ok)
    return RunUi::AnswerOk;
  if (r.answerHook)
    return r.answerHook(text, style);
  if (r.answersUsed < r.answerCount)
    return r.answers[r.answersUsed++];
  return r.defaultAnswer != 0 ? r.defaultAnswer : RunUi::AnswerYes;
}

void RunUi::SetStatus(const char* text) {
  RunUiRecorder& r = runUiRecorder;
  strncpy(r.status, text, RunUiRecorder::TextSize - 1);
  r.status[RunUiRecorder::TextSize - 1] = 0;
  ++r.statusCount;
}

void RunUi::RefreshMeter(bool setPosition, uint16_t percent) {
  RunUiRecorder& r = runUiRecorder;
  ++r.meterCount;
  if (setPosition) {
    ++r.meterPositions;
    r.lastPercent = percent;
  }
}

bool RunUi::PollForAbort() {
  RunUiRecorder& r = runUiRecorder;
  ++r.pollCount;
  return r.abortAtPoll != 0 && r.pollCount == r.abortAtPoll;
}

void RunUi::ShowCursor(bool wait) {
  runUiRecorder.waitCursor = wait;
  ++runUiRecorder.cursorChanges;
}
