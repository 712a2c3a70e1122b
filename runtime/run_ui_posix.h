#pragma once
// The native stand-in for the windows (run_ui_posix.cpp): a recorder that keeps what a run
// shows and answers from a script, so tests can see every message box, status text, meter step
// and poll. Reset clears the record and the script; the answer hook is installed only through
// a ScopedHook (scoped_hook.h), like the host's hooks.
#include <cstdint>

struct RunUiRecorder {
  static constexpr int MaxShown = 32;
  static constexpr int MaxAnswers = 32;
  static constexpr uint32_t TextSize = 1024;

  struct Box {
    char text[TextSize];
    unsigned style;  // without RunUi::Utf8Text
    bool utf8;       // the text is UTF-8
  };

  Box shown[MaxShown];   // the first MaxShown message boxes, in order
  int shownCount;        // all message boxes, also those past MaxShown

  int answers[MaxAnswers];  // answers to the questions (boxes with buttons other than OK), in order
  int answerCount;
  int answersUsed;
  int defaultAnswer;        // once the script is used up; 0: Yes
  // When set, asked instead of the script and the default.
  int (*answerHook)(const char* text, unsigned style);

  char status[TextSize];  // the last status text
  int statusCount;
  int meterCount;         // RefreshMeter calls
  int meterPositions;     // of which with a position
  uint16_t lastPercent;
  int pollCount;
  int abortAtPoll;        // the poll (counted from 1) that reports a confirmed abort; 0: none
  bool waitCursor;
  int cursorChanges;

  // Everything but the answer hook back to its start.
  void Reset();
  void Answer(int answer) { if (answerCount < MaxAnswers) answers[answerCount++] = answer; }
  const char* LastText() const;
};

extern RunUiRecorder runUiRecorder;
