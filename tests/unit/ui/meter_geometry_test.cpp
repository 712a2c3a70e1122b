// The meter's geometry: filled width, text centre and text top for the cases that matter.
#include <gtest/gtest.h>

#include "ui/meter_geometry.h"

namespace {

// The inputs to ComputeMeterGeometry and the three values it must return for them.
struct GeometryCase {
  const char* name;
  int32_t width, height;
  uint16_t range, position;
  int32_t textHeight;
  int32_t filled, textX, textY;
};

// The rows follow a few rules. The filled width is width * position / range, truncated, capped at
// the width, and 0 when the range is 0. textX is width / 2, truncated. textY is (height -
// textHeight) >> 2, so a spare of 17 - 13 = 4 gives 1 and 21 - 13 = 8 gives 2. The widest row,
// 2147483647 * 65534 / 65535 = 2147450878, needs a 64-bit product.
const GeometryCase kCases[] = {
    // name                      width height range  pos   textH  filled  x      y
    {"empty_at_0",                 300, 17,   100,    0,    13,    0,     150,   1},
    {"half_on_300_pixels",         300, 17,   100,    50,   13,    150,   150,   1},
    {"full_at_100",                300, 17,   100,    100,  13,    300,   150,   1},
    {"beyond_range_fills_all",     300, 17,   100,    250,  13,    300,   150,   1},
    {"range_0_is_empty",           300, 17,   0,      50,   13,    0,     150,   1},
    {"range_0_position_0",         300, 17,   0,      0,    13,    0,     150,   1},
    {"filled_width_truncates",     100, 17,   3,      1,    13,    33,    50,    1},
    {"odd_width_centre_truncates", 301, 17,   100,    50,   13,    150,   150,   1},
    {"text_taller_by_3_goes_up_1", 300, 17,   100,    50,   20,    150,   150,   -1},
    // -5 >> 2 is -2: the shift rounds toward minus infinity, a division would give -1.
    {"negative_spare_floors",      300, 16,   100,    50,   21,    150,   150,   -2},
    {"spare_of_7_gives_1",         300, 20,   100,    50,   13,    150,   150,   1},
    {"spare_of_8_gives_2",         300, 21,   100,    50,   13,    150,   150,   2},
    // 65535 * 65535 does not fit in 32 bits.
    {"wide_control_no_overflow",   65535, 17, 65535,  65535, 13,   65535, 32767, 1},
    {"wide_control_half",          65535, 17, 65534,  32767, 13,   32767, 32767, 1},
    {"width_above_16_bits",        100000, 17, 3,     2,    13,    66666, 50000, 1},
    {"widest_control",             2147483647, 17, 65535, 65534, 13, 2147450878, 1073741823, 1},
    {"zero_width",                 0,   17,   100,    50,   13,    0,     0,     1},
};

class MeterGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(MeterGeometryTest, Computes) {
  const GeometryCase& c = GetParam();
  MeterGeometry g = ComputeMeterGeometry(c.width, c.height, c.range, c.position, c.textHeight);
  EXPECT_EQ(g.FilledWidth, c.filled);
  EXPECT_EQ(g.TextX, c.textX);
  EXPECT_EQ(g.TextY, c.textY);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeterGeometryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

// Every position within the range fills in proportion, never past the control.
TEST(MeterGeometry, FilledWidthIsMonotonicAndBounded) {
  // Starts at 0, the filled width for position 0.
  int32_t last = 0;
  for (uint32_t position = 0; position <= 100; ++position) {
    // A 218-pixel meter is stepped through every position of a range of 100.
    MeterGeometry g = ComputeMeterGeometry(218, 17, 100, uint16_t(position), 13);
    EXPECT_GE(g.FilledWidth, last);
    EXPECT_LE(g.FilledWidth, 218);
    last = g.FilledWidth;
  }
  // Position 100 of 100 reaches the whole 218 pixels.
  EXPECT_EQ(last, 218);
}

}  // namespace
