// The decoder's window: bytes stored and matches copied into it, and its delivery to the output.
#include "inflate/inflate_steps.h"
#include "inflate/window.h"

int PutByte(Inflater& z, uint32_t& pos, uint8_t byte) {
  z.Window[pos++] = byte;
  if (pos == WindowSize) {
    if (!z.FlushWindow(WindowSize))
      return InflateOutputFull;
    pos = 0;
  }
  return InflateOk;
}

int CopyMatch(Inflater& z, uint32_t& pos, uint32_t distance, uint32_t length) {
  uint8_t* const window = z.Window;
  if (distance <= pos && pos + length < WindowSize) {
    // The usual case: neither side meets the window end, one piece.
    CopyForward(window + pos, window + pos - distance, length);
    pos += length;
    return InflateOk;
  }
  uint32_t source = pos - distance;
  while (length != 0) {
    source &= WindowSize - 1;
    uint32_t piece = WindowSize - (source > pos ? source : pos);
    if (piece > length)
      piece = length;
    length -= piece;
    CopyForward(window + pos, window + source, piece);
    pos += piece;
    source += piece;
    if (pos == WindowSize) {
      if (!z.FlushWindow(WindowSize))
        return InflateOutputFull;
      pos = 0;
    }
  }
  return InflateOk;
}

bool Inflater::FlushWindow(uint32_t n) {
  const uint32_t from = Delivered;
  Delivered = uint16_t(n & (WindowSize - 1));
  return Output->Append(Window + from, n - from);
}
