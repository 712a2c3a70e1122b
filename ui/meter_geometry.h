#pragma once
// Where the meter paints: the filled width and the text position for a client area, a range,
// a position and the height of the text. Kept apart from the GDI calls so it can be tested.
//
//   0            filledWidth                     width
//   +-----------------+-----------------------------+  0
//   | filled part     |    empty part               |
//   |          Unzipping name.txt                   |  textY = (height - textHeight) >> 2
//   +-----------------+-----------------------------+  height
//                          ^ textX = width / 2 (TA_CENTER)
//
// Both parts draw the same text at the same place, each clipped to its own rectangle.
#include <cstdint>

struct MeterGeometry {
  int32_t FilledWidth;  // right edge of the filled part, 0..width
  int32_t TextX;        // horizontal centre of the text
  int32_t TextY;        // top of the text
};

// A range of 0 paints an empty bar: it is taken as range 1 and position 0. A position beyond
// the range fills the whole bar.
MeterGeometry ComputeMeterGeometry(int32_t width, int32_t height, uint16_t range, uint16_t position,
                                   int32_t textHeight);
