#include "ui/meter_geometry.h"

MeterGeometry ComputeMeterGeometry(int32_t width, int32_t height, uint16_t range, uint16_t position,
                                   int32_t textHeight) {
  if (range == 0) {
    range = 1;
    position = 0;
  }
  // 64-bit product: a wide control at a 16-bit position must not overflow.
  int64_t filled = int64_t(width) * position / range;
  if (filled > width)
    filled = width;
  MeterGeometry g;
  g.FilledWidth = int32_t(filled);
  g.TextX = width / 2;
  // An arithmetic shift: text taller than the control goes up, rounding toward minus infinity.
  g.TextY = (height - textHeight) >> 2;
  return g;
}
