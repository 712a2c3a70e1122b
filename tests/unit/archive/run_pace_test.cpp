// When a run polls and repaints: the pace of RunPace over sequences of clock readings.
#include <gtest/gtest.h>

#include <vector>

#include "archive/run_pace.h"

namespace {

// Readings of the clock after a start, and what each one answers.
struct PaceCase {
  const char* name;
  uint32_t start;
  std::vector<uint32_t> readings;
  std::vector<bool> due;
};

// Each test asks one of the two questions with every reading of its case.
void ExpectPace(const PaceCase& c, bool (RunPace::*ask)(uint32_t)) {
  RunPace pace;
  pace.Start(c.start);
  ASSERT_EQ(c.readings.size(), c.due.size()) << c.name;
  for (size_t i = 0; i < c.readings.size(); ++i)
    EXPECT_EQ((pace.*ask)(c.readings[i]), c.due[i]) << c.name << ": reading " << c.readings[i];
}

const PaceCase pollCases[] = {
    // Not before the interval has passed since the start, then again a whole interval later.
    {"every_interval", 1000, {1000, 1009, 1010, 1011, 1019, 1020}, {false, false, true, false, false, true}},
    // A long write (or a question) lets many intervals pass: one poll, and the next interval
    // runs from it, not from where the missed ones would have ended.
    {"after_a_long_wait", 1000, {5000, 5001, 5009, 5010}, {true, false, false, true}},
    // The tick count wraps after 49.7 days; the difference is still right.
    {"across_the_wrap", 0xFFFFFFF8u, {0xFFFFFFFFu, 1, 2, 11, 12}, {false, false, true, false, true}},
    // A clock that stands still never makes a poll due.
    {"still_clock", 7, {7, 7, 7}, {false, false, false}},
};

const PaceCase paintCases[] = {
    {"every_interval", 1000, {1010, 1039, 1040, 1079, 1080}, {false, false, true, false, true}},
    {"across_the_wrap", 0xFFFFFFF0u, {0xFFFFFFFFu, 0x17, 0x18}, {false, false, true}},
};

TEST(RunPaceTest, PollsOncePerPollInterval) {
  for (const PaceCase& c : pollCases)
    ExpectPace(c, &RunPace::PollDue);
}

TEST(RunPaceTest, RepaintsOncePerPaintInterval) {
  for (const PaceCase& c : paintCases)
    ExpectPace(c, &RunPace::PaintDue);
}

// Each question keeps its own interval: a poll does not put the next repaint off.
TEST(RunPaceTest, PollsAndRepaintsAreCountedApart) {
  RunPace pace;
  pace.Start(0);
  for (uint32_t now = 10; now < PaintInterval; now += PollInterval)
    EXPECT_TRUE(pace.PollDue(now)) << now;
  EXPECT_TRUE(pace.PaintDue(PaintInterval));
  EXPECT_TRUE(pace.PollDue(PaintInterval));
}

}  // namespace
