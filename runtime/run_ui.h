#pragma once
// The narrow seam through which the portable run reaches the windows: message boxes, the
// status line, the meter, the poll and the cursor. The stub fills it with the main dialog
// (ui/run_ui_win32.cpp); native tests put a recorder there.
#include <cstdint>

namespace RunUi {

// Message box styles and answers, with the values of the Win32 constants they stand for.
constexpr unsigned Ok = 0x0, OkCancel = 0x1, AbortRetryIgnore = 0x2, YesNoCancel = 0x3, YesNo = 0x4;
constexpr unsigned IconError = 0x10, IconQuestion = 0x20, DefaultButton2 = 0x100, TaskModal = 0x2000;
constexpr int AnswerOk = 1, AnswerCancel = 2, AnswerAbort = 3, AnswerRetry = 4, AnswerIgnore = 5, AnswerYes = 6, AnswerNo = 7;

// No Win32 style: with it in the style, the text is UTF-8 (a text that shows a name, which
// may hold any character); without it, the text is in the ANSI code page.
constexpr unsigned Utf8Text = 0x80000000;

// A message box with the caption "Torvex Self-Extractor", owned by the main dialog once it
// exists. Returns the answer. A silent run (process.Silent) shows none and takes SilentAnswer.
int Show(const char* text, unsigned style);

// The answer of a box nobody sees: OK where it is the only button, else the button that
// stops: No, Abort or Cancel.
constexpr int SilentAnswer(unsigned style) {
  return (style & 0xF) == Ok ? AnswerOk
         : (style & 0xF) == YesNo ? AnswerNo
         : (style & 0xF) == AbortRetryIgnore ? AnswerAbort
                                             : AnswerCancel;
}

// The status line (dialog item 109): its text (UTF-8), invalidated without erasing.
void SetStatus(const char* text);

// The meter after a step of progress: MeterSetPos with the percentage when setPosition, then
// item 201 invalidated without erasing and the main dialog updated.
void RefreshMeter(bool setPosition, uint16_t percent);

// Serves the message queue during a run; true when the user confirmed the abort question.
bool PollForAbort();

// The wait cursor during a run, the arrow after it.
void ShowCursor(bool wait);

}  // namespace RunUi
