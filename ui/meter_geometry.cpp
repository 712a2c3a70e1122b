#include "ui/meter_geometry.h"

MeterGeometry ComputeMeterGeometry(int32_t width, int32_t height, uint16_t range, uint16_t position,
                                   int32_t textHeight) {
  if (range == 0) {
    range = 1;
    position = 0;
  }
  // width * position / range without a 64-bit product (and without the 64-bit division the
  // stub would have to carry): width = q * range + r, and r * position stays below 2^32.
  uint32_t w = width > 0 ? uint32_t(width) : 0;
  uint32_t filled = w;
  if (position < range)
    filled = w / range * position + w % range * position / range;
  MeterGeometry g;
  g.FilledWidth = int32_t(filled);
  g.TextX = width / 2;
  // An arithmetic shift: text taller than the control goes up, rounding toward minus infinity.
  g.TextY = (height - textHeight) >> 2;
  return g;
}
