// Stored blocks of an input that lies whole in memory go from there to the output at once, and
// into the window only when something needs them (a block of codes, the end of the stream):
// one copy of their bytes instead of two. The stub leaves this out for size: the only streams
// it inflates from memory are its own two small ones, which hold no stored block, and its
// entries' data comes in chunks, where the copy into the window is the only copy anyway.
#include <cstring>

#include "inflate/bit_input.h"
#include "inflate/inflate_steps.h"

int StoredFromMemory(Inflater& z, BitInput& in, uint32_t& pos, uint32_t& length) {
  // The bytes of the block already in the bit buffer are the ones just before the cursor; they
  // go back.
  const uint32_t held = in.count / 8;
  in.cursor -= held;
  in.available += int32_t(held);
  in.buffer = 0;
  in.count = 0;
  const uint32_t run = uint32_t(in.available) < length ? uint32_t(in.available) : length;
  if (run != 0) {
    if (!z.FlushWindow(pos) || !z.Output->Append(in.cursor, run))  // what the window holds goes first
      return InflateOutputFull;
    pos = (pos + run) & (WindowSize - 1);
    z.Delivered = uint16_t(pos);
    z.KeepStoredRun(in.cursor, run, pos);
    in.cursor += run;
    in.available -= int32_t(run);
    z.ByteReceiver = in.cursor[-1];
    length -= run;
  }
  if (length != 0)
    z.TakeStoredIntoWindow(pos);  // the input ends inside the block: byte by byte from here
  return InflateOk;
}

void Inflater::KeepStoredRun(const uint8_t* bytes, uint32_t length, uint32_t end) {
  if (StoredRunCount == MaxStoredRuns)
    TakeStoredIntoWindow((end - length) & (WindowSize - 1));
  StoredRuns[StoredRunCount++] = {bytes, length};
  // Runs that the later ones push out of the window are forgotten.
  uint32_t later = 0;
  for (uint32_t i = StoredRunCount; i-- > 1;) {
    later += StoredRuns[i].length;
    if (later >= WindowSize) {
      StoredRunCount -= i;
      memmove(StoredRuns, StoredRuns + i, StoredRunCount * sizeof(StoredRun));
      break;
    }
  }
}

void Inflater::TakeStoredIntoWindow(uint32_t end) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < StoredRunCount; ++i)
    total += StoredRuns[i].length;
  uint32_t skip = total > WindowSize ? total - WindowSize : 0;
  uint32_t at = (end - (total - skip)) & (WindowSize - 1);
  for (uint32_t i = 0; i < StoredRunCount; ++i) {
    const uint8_t* bytes = StoredRuns[i].bytes;
    uint32_t length = StoredRuns[i].length;
    const uint32_t skipped = skip < length ? skip : length;
    bytes += skipped;
    length -= skipped;
    skip -= skipped;
    while (length != 0) {
      const uint32_t piece = WindowSize - at < length ? WindowSize - at : length;
      memcpy(Window + at, bytes, piece);
      at = (at + piece) & (WindowSize - 1);
      bytes += piece;
      length -= piece;
    }
  }
  StoredRunCount = 0;
}
