#pragma once
// Copies within the decoder's window.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "inflate/inflater.h"

inline void Copy8(uint8_t* to, const uint8_t* from) {
  uint64_t eight;
  memcpy(&eight, from, 8);
  memcpy(to, &eight, 8);
}

inline void Copy4(uint8_t* to, const uint8_t* from) {
  uint32_t four;
  memcpy(&four, from, 4);
  memcpy(to, &four, 4);
}

// Copies n bytes forward, each after the one before it, so a source that overlaps the
// destination from below repeats what was just written. Neither range crosses the window end.
// Built for size, the copy in groups is left out: there the fast loop copies every match with
// a distant source in its own groups, and what comes here is mostly near or at the window end.
inline void CopyForward(uint8_t* to, const uint8_t* from, uint32_t n) {
  const ptrdiff_t gap = to - from;
  if (!DecoderBuiltForSize && (gap >= 8 || gap <= -8)) {
    // Every eight-byte read takes bytes that are final already, so eight at a time (the last
    // group overlapping the one before it) gives the same bytes as one at a time.
    if (n >= 8) {
      for (uint32_t i = 0; i + 8 < n; i += 8)
        Copy8(to + i, from + i);
      Copy8(to + n - 8, from + n - 8);
      return;
    }
    if (n >= 4) {
      Copy4(to, from);
      Copy4(to + n - 4, from + n - 4);
      return;
    }
    if (n == 3) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      return;
    }
  } else if (gap == 1 && n >= 16) {
    memset(to, from[0], n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i)
    to[i] = from[i];
}
