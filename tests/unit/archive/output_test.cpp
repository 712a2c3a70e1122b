// Entry output: pieces, progress counters, meter steps, polls and status text; the progress
// percentage; file times with their clamping; the decryption keys.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/entry_extractor.h"
#include "archive/extraction_run.h"
#include "archive/traditional_decryptor.h"
#include "engine_fixture.h"
#include "image/message_catalog.h"
#include "runtime/process_state.h"
#include "runtime/run_ui_posix.h"

namespace {

void Put16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
  d.at(at) = uint8_t(v);
  d.at(at + 1) = uint8_t(v >> 8);
}

// With the fixture's racing clock every chance is taken: the counts are those of the chances.
struct PieceCase {
  size_t size;
  int meterSteps;   // RefreshMeter calls: after every full piece and at the end of the file
  int polls;        // one per write: every full piece and a last partial one
  uint32_t bytesDone;
  int statusTexts;  // entries with data get one
};

const PieceCase pieceCases[] = {
    {0, 1, 0, 0, 0},
    {100, 1, 1, 0, 1},
    {2048, 2, 1, 2048, 1},
    {2049, 2, 2, 2048, 1},
    {65535, 32, 32, 63488, 1},
    {65536, 33, 32, 65536, 1},
    {131072 + 5, 65, 65, 131072, 1},
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << "size " << c.size; }

class PieceTest : public EngineTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PieceTest, CountersMeterAndPollsFollowTheFullPieces) {
  const PieceCase& c = GetParam();
  WriteBytes(source / "f.bin", NoiseBytes(c.size, 3));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip f.bin"));
  SetTotal(uint32_t(c.size));
  EXPECT_EQ(Extract(work / "a.zip"), 0) << runUiRecorder.LastText();
  EXPECT_EQ(runUiRecorder.meterCount, c.meterSteps);
  EXPECT_EQ(runUiRecorder.meterPositions, 0) << "the meter is not shown";
  EXPECT_EQ(runUiRecorder.pollCount, c.polls);
  EXPECT_EQ(extractionRun.BytesDone, c.bytesDone);
  EXPECT_EQ(extractionRun.FilesUnzipped, 1u);
  EXPECT_EQ(runUiRecorder.statusCount, c.statusTexts);
  if (c.statusTexts)
    EXPECT_EQ(std::string(runUiRecorder.status), Message(MsgUnzipping, "f.bin"));
  ExpectSameTree(source, out);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PieceTest, ::testing::ValuesIn(pieceCases),
                         [](const ::testing::TestParamInfo<PieceCase>& info) {
                           return "size_" + std::to_string(info.param.size);
                         });

// The dialog may run the same archive again after a run; the second run's counts (the files
// reported at its end, the meter's bytes) are its own, not added to the first's.
TEST_F(EngineTest, EachRunCountsFromNothing) {
  WriteBytes(source / "f.bin", NoiseBytes(5000, 3));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip f.bin"));
  process.OverwriteWithoutPrompt = true;
  for (int run = 1; run <= 2; ++run) {
    EXPECT_EQ(Extract(work / "a.zip"), 0) << "run " << run << ": " << runUiRecorder.LastText();
    EXPECT_EQ(extractionRun.FilesUnzipped, 1u) << "run " << run;
    EXPECT_EQ(extractionRun.BytesDone, 2u * 2048) << "run " << run;
  }
  ExpectSameTree(source, out);
}

TEST_F(EngineTest, ShownMeterGetsThePercentage) {
  WriteBytes(source / "f.bin", NoiseBytes(140000, 3));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip f.bin"));
  SetTotal(280000);
  process.MeterShown = true;
  EXPECT_EQ(Extract(work / "a.zip"), 0);
  process.MeterShown = false;
  EXPECT_EQ(runUiRecorder.meterPositions, 68 + 1);  // every full piece and the end of the file
  EXPECT_EQ(runUiRecorder.lastPercent, 68u * 2048 * 100 / 280000);
}

// The run's clock, not its bytes, paces the polls and the repaints: here a millisecond passes
// with every full piece written. A 200-piece file polls every 10 pieces and repaints every 40;
// the small file behind it, written within the same millisecond, costs neither.
TEST_F(EngineTest, PollsAndRepaintsFollowTheClock) {
  WriteBytes(source / "big.bin", NoiseBytes(200 * 2048, 3));
  WriteBytes(source / "small.txt", TextBytes(100, 3));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip big.bin small.txt"));
  SetTotal(200 * 2048 + 100);
  ScopedHook pieceClock(HostPosix::TickCountHook, [] { return uint32_t(extractionRun.BytesDone / 2048); });
  EXPECT_EQ(Extract(work / "a.zip"), 0) << runUiRecorder.LastText();
  EXPECT_EQ(runUiRecorder.pollCount, 200 / int(PollInterval));
  EXPECT_EQ(runUiRecorder.meterCount, 200 / int(PaintInterval));
  ExpectSameTree(source, out);
}

// An abort is seen at the first poll due after the click, however many writes came before it.
TEST_F(EngineTest, AbortIsSeenAtThePollDueNext) {
  WriteBytes(source / "big.bin", NoiseBytes(200 * 2048, 3));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip big.bin"));
  ScopedHook pieceClock(HostPosix::TickCountHook, [] { return uint32_t(extractionRun.BytesDone / 2048); });
  runUiRecorder.abortAtPoll = 3;
  EXPECT_EQ(Extract(work / "a.zip"), 2);
  EXPECT_EQ(fs::file_size(out / "big.bin"), 3 * PollInterval * 2048);
}

// A configuration that claims no output at all must not divide by it.
TEST_F(EngineTest, MeterWithATotalOfZeroShowsFull) {
  WriteBytes(source / "f.bin", NoiseBytes(70000, 3));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip f.bin"));
  SetTotal(0);
  process.MeterShown = true;
  EXPECT_EQ(Extract(work / "a.zip"), 0);
  process.MeterShown = false;
  EXPECT_EQ(runUiRecorder.meterPositions, 34 + 1);
  EXPECT_EQ(runUiRecorder.lastPercent, 100u);
}

TEST(PercentTest, NeverDividesByZeroNorOverflows) {
  struct {
    uint64_t done, total;
    uint16_t percent;
  } cases[] = {
      // Entries of more than 4 GiB: the sums pass 32 bits.
      {5ull << 30, 10ull << 30, 50},              {(10ull << 30) - 1, 10ull << 30, 99},
      {1ull << 32, (1ull << 32) + 1, 99},         {1ull << 62, 1ull << 63, 50},
      {0, 0, 100},         {5, 0, 100},           {0, 100, 0},           {50, 100, 50},
      {99, 100, 99},       {100, 100, 100},       {300, 100, 100},       {65536, 200010, 32},
      {0x80000000u, 0xFFFFFFFFu, 50},             {0xFFFFFFFEu, 0xFFFFFFFFu, 99},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100},            {42949672u, 0xFFFFFFFFu, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractionRun::Percent(c.done, c.total), c.percent) << c.done << " of " << c.total;
  // Against the plain 64-bit formula over the whole range.
  uint32_t x = 12345;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1664525u + 1013904223u;
    uint32_t total = x >> (x & 31);
    x = x * 1664525u + 1013904223u;
    uint32_t done = total ? x % total : 0;
    if (total == 0)
      continue;
    ASSERT_EQ(ExtractionRun::Percent(done, total), uint64_t(done) * 100 / total) << done << " of " << total;
  }
}

TEST(FileTimeTest, ClampsEachFieldInPlace) {
  auto time = [](int h, int m, int s2) { return uint16_t(h << 11 | m << 5 | s2); };
  auto date = [](int y, int m, int d) { return uint16_t(y << 9 | m << 5 | d); };
  EXPECT_EQ(FileTime::ClampTime(time(12, 30, 31)), time(12, 30, 29));  // 62 seconds: 58
  EXPECT_EQ(FileTime::ClampTime(time(31, 63, 31)), time(23, 59, 29));
  EXPECT_EQ(FileTime::ClampTime(time(23, 59, 29)), time(23, 59, 29));
  EXPECT_EQ(FileTime::ClampDate(date(21, 13, 5)), date(21, 12, 5));
  EXPECT_EQ(FileTime::ClampDate(date(21, 15, 0)), date(21, 12, 1));
  EXPECT_EQ(FileTime::ClampDate(date(127, 0, 31)), date(127, 1, 31));
  EXPECT_EQ(FileTime::ClampDate(date(0, 1, 1)), date(0, 1, 1));
}

// Local header times as some archives carry them, and the time each file gets.
struct TimeCase {
  const char* name;
  int year, month, day, hour, minute, seconds2;             // as stored
  int wantYear, wantMonth, wantDay, wantHour, wantMinute, wantSeconds2;
};

const TimeCase timeCases[] = {
    {"ordinary", 2010, 6, 15, 13, 45, 10, 2010, 6, 15, 13, 45, 10},
    {"sixty_two_seconds", 2010, 6, 15, 13, 45, 31, 2010, 6, 15, 13, 45, 29},
    {"month_13", 2010, 13, 15, 1, 2, 3, 2010, 12, 15, 1, 2, 3},
    {"day_0", 2010, 6, 0, 1, 2, 3, 2010, 6, 1, 1, 2, 3},
    {"hour_31_minute_63", 2010, 6, 15, 31, 63, 0, 2010, 6, 15, 23, 59, 0},
    {"leap_day", 2000, 2, 29, 8, 0, 0, 2000, 2, 29, 8, 0, 0},
    // Days the month does not have: the first of that month.
    {"february_31", 2001, 2, 31, 8, 0, 0, 2001, 2, 1, 8, 0, 0},
    {"february_29_common_year", 2001, 2, 29, 8, 0, 0, 2001, 2, 1, 8, 0, 0},
    {"april_31", 2001, 4, 31, 8, 0, 0, 2001, 4, 1, 8, 0, 0},
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeTest : public EngineTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeTest, FileGetsTheClampedTime) {
  const TimeCase& c = GetParam();
  WriteBytes(source / "t.txt", TextBytes(10, 1));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q ../a.zip t.txt"));
  std::vector<uint8_t> bytes = ReadBytes(work / "a.zip");
  Put16(bytes, 10, uint16_t(c.hour << 11 | c.minute << 5 | c.seconds2));
  Put16(bytes, 12, uint16_t((c.year - 1980) << 9 | c.month << 5 | c.day));
  WriteBytes(work / "a.zip", bytes);
  EXPECT_EQ(Extract(work / "a.zip"), 0) << runUiRecorder.LastText();
  struct stat st;
  ASSERT_EQ(stat((out / "t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, DosToTime(uint16_t((c.wantYear - 1980) << 9 | c.wantMonth << 5 | c.wantDay),
                                   uint16_t(c.wantHour << 11 | c.wantMinute << 5 | c.wantSeconds2)));
}

INSTANTIATE_TEST_SUITE_P(Times, TimeTest, ::testing::ValuesIn(timeCases),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

TEST(DecryptorTest, EmptyPasswordLeavesTheInitialKeys) {
  TraditionalDecryptor::InitKeys("");
  EXPECT_EQ(TraditionalDecryptor::Keys[0], 0x12345678u);
  EXPECT_EQ(TraditionalDecryptor::Keys[1], 0x23456789u);
  EXPECT_EQ(TraditionalDecryptor::Keys[2], 0x34567890u);
}

}  // namespace
