#pragma once
// When a run looks at the message queue and when it repaints the meter: by the clock, not by the
// bytes. A look at the queue is a call into the window system (under Wine a round trip to its
// server) and a repaint is a synchronous paint; after every 2048-byte write they would cost more
// than the write itself. So the output asks PollDue after each write, and PaintDue after each
// full piece and at the end of each file, with the tick count (Host::TickCount) of now:
//
//   ms       0         10        20        30        40        50        60
//   writes   ||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||
//   polls              P         P         P         P         P         P
//   paints                                           M
//
// Ten milliseconds is below anything the eye tells apart from at once, so an abort still
// answers at once; on Windows, whose tick count moves in steps of 10 to 16 ms, that is one look
// per step of the clock. The meter repaints at most 25 times a second. Ticks are compared by
// their unsigned difference, which stays right across the wrap of the count after 49.7 days.
#include <cstdint>

constexpr uint32_t PollInterval = 10;   // ms from one look at the queue to the next
constexpr uint32_t PaintInterval = 40;  // ms from one repaint of the meter to the next

struct RunPace {
  uint32_t LastPoll;   // tick of the last look at the queue (or of the start of the run)
  uint32_t LastPaint;  // tick of the last repaint (or of the start of the run)

  // A run starts at now: both intervals run from there.
  void Start(uint32_t now);
  // True when PollInterval (PaintInterval) has passed since the last time it said so; the next
  // interval then runs from now.
  bool PollDue(uint32_t now);
  bool PaintDue(uint32_t now);
};
