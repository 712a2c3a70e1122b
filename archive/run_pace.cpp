/*
 * Fires each pacing check once its interval has passed since that check last fired.
 */
#include "archive/run_pace.h"

namespace {
bool Due(uint32_t& last, uint32_t now, uint32_t interval) {
  if (now - last < interval)
    return false;
  // Counting from now, not from last + interval, makes a late check fire once with no catch-up.
  last = now;
  return true;
}
}  // namespace

void RunPace::Start(uint32_t now) {
  LastPoll = now;
  LastPaint = now;
}

bool RunPace::PollDue(uint32_t now) { return Due(LastPoll, now, PollInterval); }

bool RunPace::PaintDue(uint32_t now) { return Due(LastPaint, now, PaintInterval); }
