#pragma once
// The one updating line on standard error that shows how far a long command has come:
//
//   sfxbuild: zipping 1234/14744 entries, 52.3/343.0 MB, 15%, 24.1 MB/s, 0:12 left
//
// It is drawn only when standard error is a terminal and the command is not quiet, redrawn at
// most ten times a second (carriage return, text cut to the terminal's width, erase to the end
// of the line) and erased when the work ends or fails, so that only the command's summary
// stays. Lines printed meanwhile go through PrintLine, which takes the progress line out of
// their way; the next step draws it again below them.
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressLine {
 public:
  // verb: what is being done, "zipping" or "checking".
  ProgressLine(const char* verb, bool quiet);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void SetTotals(uint64_t entries, uint64_t bytes);
  void Advance(uint64_t entries, uint64_t bytes);
  // Erases the line for good.
  void Finish();

  // Prints one line (a newline is added) to stream with the active progress line, if any,
  // erased first.
  static void PrintLine(FILE* stream, const std::string& line);

  // The text of the line for the given counts (rate and time left from the seconds taken so
  // far; none while too little time has passed to tell).
  static std::string Format(const char* verb, uint64_t entries, uint64_t totalEntries, uint64_t bytes,
                            uint64_t totalBytes, double seconds);

 private:
  void Draw();
  void Erase();

  const char* verb_;
  bool enabled_;
  bool drawn_ = false;
  uint64_t entries_ = 0, bytes_ = 0, totalEntries_ = 0, totalBytes_ = 0;
  double start_ = 0, lastDraw_ = 0;

  static ProgressLine* active_;
};
