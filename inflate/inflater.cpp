#include "inflate/inflater.h"

#include <cstddef>
#include <cstring>

#include "inflate/archive_input.h"
#include "inflate/output_buffer.h"

Inflater inflater;

const uint16_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                   33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint32_t LowBitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

static_assert(sizeof(LengthBase) / sizeof(LengthBase[0]) == 288 - 257, "one row per symbol 257..287");
static_assert(sizeof(DistanceBase) / sizeof(DistanceBase[0]) == 30, "one row per distance symbol");
static_assert(WindowSize == 1u << 15, "window positions are masked to 15 bits");

namespace {

// The stub is built for size: a few steps that only speed things up are left out of it.
// TVX_DECODER_AS_IN_STUB builds the decoder natively the way the 32-bit stub has it (without
// those steps, with a 32-bit bit buffer), so that its tests can run that form too.
#if defined(__OPTIMIZE_SIZE__) || defined(TVX_DECODER_AS_IN_STUB)
constexpr bool SizeOptimized = true;
#else
constexpr bool SizeOptimized = false;
#endif

// The bit buffer the decoder works with, one register wide (the state keeps it as a BitWord).
#ifdef TVX_DECODER_AS_IN_STUB
using Word = uint32_t;
#else
using Word = BitWord;
#endif
constexpr uint32_t WordBits = sizeof(Word) * 8;

constexpr uint32_t DynamicLengthSlots = 286 + 30;

// Called when the input's buffer is used up: hands the cursor back and fetches through
// NextByte, which refills, into the decoder's receiver. Past the end of the input the receiver
// keeps its last byte and the fetch is counted; false once a stream has asked for more than
// MaxFetchesPastEnd such bytes.
bool FetchAfterRefill(Inflater& z, const uint8_t* cursor) {
  z.Input->Cursor = cursor;
  z.Input->Available = 0;
  return z.Input->NextByte(z.ByteReceiver) != 0 || ++z.FetchesPastEnd <= MaxFetchesPastEnd;
}

// The bit reader a block works with (see Inflater for how bytes are taken). The decoder's bit
// buffer and its input's cursor are copied into it when a block step starts and stored back
// when it ends, so that the loops keep them in registers. A fill leaves at least one byte of the
// chunk to the byte-at-a-time path, so that path always delivers a chunk's last byte.
struct BitInput {
  Word buffer;  // bits above count are 0 or those of the bytes that follow
  uint32_t count;
  const uint8_t* cursor;
  int32_t available;

  Inflater& owner;

  explicit BitInput(Inflater& z)
      : buffer(z.BitBuffer), count(z.BitCount), cursor(z.Input->Cursor), available(z.Input->Available), owner(z) {}

  void StoreTo(Inflater& z) const {
    z.BitBuffer = buffer;
    z.BitCount = uint16_t(count);
    z.Input->Cursor = cursor;
    z.Input->Available = available;
  }

  // Adds one input byte above the bits held; false when the input has run out for good.
  bool PullByte() {
    if (available-- != 0) {
      owner.ByteReceiver = *cursor++;
    } else {
      const bool fetched = FetchAfterRefill(owner, cursor);
      cursor = owner.Input->Cursor;
      available = owner.Input->Available;
      if (!fetched)
        return false;
    }
    buffer |= Word(owner.ByteReceiver) << count;
    count += 8;
    return true;
  }

  // Takes as many whole bytes of the chunk as fit in the buffer (the chunk holds a word's worth).
  // The word's bits beyond those bytes land above count too: they are the bits of the bytes
  // that follow, which is what the next fill or pull puts there again.
  void FillFromChunk() {
    Word word;
    memcpy(&word, cursor, sizeof word);  // both targets are little-endian
    buffer |= word << count;
    const uint32_t taken = (WordBits - 1 - count) / 8;
    cursor += taken;
    available -= int32_t(taken);
    count |= WordBits - 8;  // count + 8 * taken
  }

  // n is 0..16.
  bool EnsureBits(uint32_t n) {
    if (count >= n)
      return true;
    if (available >= int32_t(sizeof(Word))) {
      FillFromChunk();
      return true;
    }
    while (count < n)
      if (!PullByte())
        return false;
    return true;
  }
  // With a word's worth of bytes in the chunk: at least n bits (n at most WordBits - 8) held.
  void TopUp(uint32_t n) {
    if (count < n)
      FillFromChunk();
  }
  // Takes n bits that are at hand.
  uint32_t TakeAtHand(uint32_t n) {
    const uint32_t value = PeekBits(n);
    DropBits(n);
    return value;
  }
  uint32_t PeekBits(uint32_t n) const { return uint32_t(buffer) & ((1u << n) - 1); }
  void DropBits(uint32_t n) {
    buffer >>= n;
    count -= n;
  }
  bool TakeBits(uint32_t n, uint32_t& value) {
    if (!EnsureBits(n))
      return false;
    value = PeekBits(n);
    DropBits(n);
    return true;
  }
};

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

// Follows links from a first-level entry to the entry of the code and drops the code's bits.
inline int ResolveEntry(BitInput& in, const HuffmanEntry*& entry) {
  while (entry->op > OpLiteral) {
    if (entry->op == OpInvalid)
      return InflateBadData;
    in.DropBits(entry->bits);
    const uint32_t width = entry->op - OpLinkBase;
    if (!in.EnsureBits(width))
      return InflateInputExhausted;
    entry = &entry->value.table[in.PeekBits(width)];
  }
  in.DropBits(entry->bits);
  return InflateOk;
}

// Copies n bytes forward, each after the one before it, so a source that overlaps the
// destination from below repeats what was just written. Neither range crosses the window end.
inline void CopyForward(uint8_t* to, const uint8_t* from, uint32_t n) {
  const ptrdiff_t gap = to - from;
  if (gap >= 8 || gap <= -8) {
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

// Stores one byte at pos; flushes the window when it is full.
inline int PutByte(Inflater& z, uint8_t* window, uint32_t& pos, uint8_t byte) {
  window[pos++] = byte;
  if (pos == WindowSize) {
    if (!z.FlushWindow(WindowSize))
      return InflateOutputFull;
    pos = 0;
  }
  return InflateOk;
}

// Copies a match in pieces that stop where the source or the destination meets the window end.
inline int CopyMatch(Inflater& z, uint8_t* window, uint32_t& pos, uint32_t distance, uint32_t length) {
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

// The tables of the block being decoded, with their first-level widths.
struct CodeTables {
  const HuffmanEntry* literals;
  uint32_t literalWidth;
  const HuffmanEntry* distances;  // NoDistanceCode when the block's distance code is empty
  uint32_t distanceWidth;
};

// Stands in for the table of an empty distance code (width 0): every distance is invalid, so a
// block that has one decodes as long as it sends no length.
const HuffmanEntry NoDistanceCode[1] = {{OpInvalid, 0, {0}}};

// What a code step returns when the block goes on; never a block result.
constexpr int KeepDecoding = -1;

// Bits a step needs at hand: a code (at most 15 bits) and its extra bits (at most 5 after a
// length, 13 after a distance).
constexpr uint32_t CodeBitsAtHand = 15;
constexpr uint32_t LengthBitsAtHand = 15 + 5;
constexpr uint32_t DistanceExtraBitsAtHand = 13;
constexpr uint32_t PairBitsAtHand = LengthBitsAtHand + 15 + 13;
// What a fill leaves at hand at least.
constexpr uint32_t FilledBits = WordBits - 8;
static_assert(LengthBitsAtHand <= FilledBits, "a fill holds a length code and its extra bits");
// A 64-bit buffer holds a whole length and distance after one fill, and two literal codes.
constexpr bool FillHoldsPair = PairBitsAtHand <= FilledBits;
// (The stub, built for size, takes the second literal on the next pass.)
constexpr bool FillHoldsTwoCodes = !SizeOptimized && 2 * CodeBitsAtHand <= FilledBits;

// The fast loop runs while every fill of a step can come from the chunk at hand (a step fills
// at most three times, each taking at most a word) and the window has room for a literal and
// the longest match.
constexpr int32_t FastInputMargin = 4 * sizeof(Word);
constexpr uint32_t LongestMatch = 258;
// Room behind a match for the bytes its copy writes past its end and puts back.
constexpr uint32_t CopySpill = 16;
constexpr uint32_t FastWindowLimit = WindowSize - 1 - LongestMatch - CopySpill;

// Copies a match in groups of sixteen bytes, at least one, without testing the length on the
// way. The source lies at least eight bytes below the destination, or anywhere above it (a
// source that wrapped round to the window's end), so every group reads bytes that are final.
// The window bytes the last group runs over are still needed (they are the oldest the window
// holds, what the longest distances reach), so they are kept aside and put back; there are
// CopySpill bytes of room behind the match for them, and the source has them too.
inline void CopyInRoom(uint8_t* to, const uint8_t* from, uint32_t length) {
  uint8_t* const end = to + length;
  uint64_t kept0, kept1;
  memcpy(&kept0, end, 8);
  memcpy(&kept1, end + 8, 8);
  do {
    Copy8(to, from);
    Copy8(to + 8, from + 8);
    to += 16;
    from += 16;
  } while (to < end);
  memcpy(end, &kept0, 8);
  memcpy(end + 8, &kept1, 8);
}

// Follows links to the entry of the code, all of whose bits are at hand, and drops them.
// False at an invalid entry.
__attribute__((always_inline)) inline bool ResolveAtHand(Word& buffer, uint32_t& count, const HuffmanEntry*& entry) {
  while (entry->op > OpLiteral) {
    if (entry->op == OpInvalid)
      return false;
    buffer >>= entry->bits;
    count -= entry->bits;
    entry = &entry->value.table[uint32_t(buffer) & LowBitMask[entry->op - OpLinkBase]];
  }
  buffer >>= entry->bits;
  count -= entry->bits;
  return true;
}

// Takes as many whole bytes as fit in the buffer from cursor, which has a word's worth (see
// BitInput::FillFromChunk); leaves at least FilledBits at hand.
#define TVX_FILL(buffer, count, cursor)        \
  do {                                         \
    Word word_;                                \
    memcpy(&word_, cursor, sizeof word_);      \
    buffer |= word_ << count;                  \
    cursor += (WordBits - 1 - count) >> 3;     \
    count |= FilledBits;                       \
  } while (0)

// Decodes codes for as long as the input's chunk and the window leave room for a whole code
// and its match, without testing for either at each step; KeepDecoding when that room runs
// out before the end of the block. The bit buffer, the input cursor and the output position
// live in locals here; one fill serves a length and its distance where the buffer is 64 bits.
__attribute__((noinline)) int DecodeWithRoom(Inflater& z, const CodeTables& tables) {
  ArchiveInput& input = *z.Input;
  if (input.Available < FastInputMargin || z.WindowPos >= FastWindowLimit)
    return KeepDecoding;
  Word buffer = z.BitBuffer;
  uint32_t count = z.BitCount;
  const uint8_t* const cursorStart = input.Cursor;
  const uint8_t* cursor = cursorStart;
  const uint8_t* const cursorLimit = cursor + (input.Available - FastInputMargin);
  uint8_t* const window = z.Window;
  uint8_t* out = window + z.WindowPos;
  uint8_t* const outLimit = window + FastWindowLimit;
  const HuffmanEntry* const literals = tables.literals;
  const HuffmanEntry* const distances = tables.distances;
  const uint32_t literalMask = LowBitMask[tables.literalWidth];
  const uint32_t distanceMask = LowBitMask[tables.distanceWidth];
  int result = KeepDecoding;
  do {
    TVX_FILL(buffer, count, cursor);
    const HuffmanEntry* entry = &literals[uint32_t(buffer) & literalMask];
    if (!SizeOptimized && entry->op > OpLiteral && entry->op != OpInvalid) {
      // A code longer than the first level (often a literal): its second level at once, so that
      // a literal found there takes the literal path. (A further level, which literal/length
      // tables never have, the general path below would follow.)
      buffer >>= entry->bits;
      count -= entry->bits;
      entry = &entry->value.table[uint32_t(buffer) & LowBitMask[entry->op - OpLinkBase]];
    }
    if (entry->op == OpLiteral) {  // the usual code, ahead of the general order
      buffer >>= entry->bits;
      count -= entry->bits;
      *out++ = uint8_t(entry->value.number);
      if (!FillHoldsTwoCodes)
        continue;
      entry = &literals[uint32_t(buffer) & literalMask];
      if (entry->op > OpLiteral && entry->op != OpInvalid) {
        buffer >>= entry->bits;
        count -= entry->bits;
        entry = &entry->value.table[uint32_t(buffer) & LowBitMask[entry->op - OpLinkBase]];
      }
      if (entry->op == OpLiteral) {
        buffer >>= entry->bits;
        count -= entry->bits;
        *out++ = uint8_t(entry->value.number);
        continue;
      }
      TVX_FILL(buffer, count, cursor);  // the code looked up stays as it is
    }
    if (!ResolveAtHand(buffer, count, entry)) {
      result = InflateBadData;
      break;
    }
    if (entry->op == OpLiteral) {
      *out++ = uint8_t(entry->value.number);
      continue;
    }
    if (entry->op == OpEndOfBlock) {
      result = InflateOk;
      break;
    }
    const uint32_t length = entry->value.number + (uint32_t(buffer) & LowBitMask[entry->op]);
    buffer >>= entry->op;
    count -= entry->op;

    if (!FillHoldsPair && count < CodeBitsAtHand)
      TVX_FILL(buffer, count, cursor);
    entry = &distances[uint32_t(buffer) & distanceMask];
    if (!ResolveAtHand(buffer, count, entry)) {
      result = InflateBadData;
      break;
    }
    if (!FillHoldsPair && count < DistanceExtraBitsAtHand)
      TVX_FILL(buffer, count, cursor);
    const uint32_t distance = entry->value.number + (uint32_t(buffer) & LowBitMask[entry->op]);
    buffer >>= entry->op;
    count -= entry->op;

    // The source lies below the destination, or wraps round to the window's end (often just
    // after a flush); where it has room behind it, one copy in groups serves both.
    uint32_t pos = uint32_t(out - window);
    const uint32_t source = (pos - distance) & (WindowSize - 1);
    if (distance >= 8 && source + length + CopySpill <= WindowSize) {
      CopyInRoom(out, window + source, length);
      out += length;
    } else {
      CopyMatch(z, window, pos, distance, length);  // never reaches the window end here
      out = window + pos;
    }
  } while (cursor < cursorLimit && out < outLimit);
  z.BitBuffer = buffer;
  z.BitCount = uint16_t(count);
  input.Available -= int32_t(cursor - cursorStart);
  input.Cursor = cursor;
  z.WindowPos = uint16_t(out - window);
  return result;
}

#undef TVX_FILL

inline int DecodeOneCodeWith(Inflater& z, BitInput& in, uint32_t& pos, const CodeTables& tables) {
  uint8_t* const window = z.Window;
  if (!in.EnsureBits(tables.literalWidth))
    return InflateInputExhausted;
  const HuffmanEntry* entry = &tables.literals[in.PeekBits(tables.literalWidth)];
  int result = ResolveEntry(in, entry);
  if (result != InflateOk)
    return result;

  if (entry->op == OpLiteral) {
    result = PutByte(z, window, pos, uint8_t(entry->value.number));
    return result != InflateOk ? result : KeepDecoding;
  }
  if (entry->op == OpEndOfBlock)
    return InflateOk;

  uint32_t length;
  if (!in.TakeBits(entry->op, length))
    return InflateInputExhausted;
  length += entry->value.number;

  if (!in.EnsureBits(tables.distanceWidth))
    return InflateInputExhausted;
  entry = &tables.distances[in.PeekBits(tables.distanceWidth)];
  result = ResolveEntry(in, entry);
  if (result != InflateOk)
    return result;
  uint32_t distance;
  if (!in.TakeBits(entry->op, distance))
    return InflateInputExhausted;
  distance += entry->value.number;

  result = CopyMatch(z, window, pos, distance, length);
  return result != InflateOk ? result : KeepDecoding;
}

// Decodes one code, and its match, testing the input and the window at each step; returns
// KeepDecoding after a literal or a match.
__attribute__((noinline)) int DecodeOneCode(Inflater& z, const CodeTables& tables) {
  BitInput in(z);
  uint32_t pos = z.WindowPos;
  const int result = DecodeOneCodeWith(z, in, pos, tables);
  in.StoreTo(z);
  z.WindowPos = uint16_t(pos);
  return result;
}

// Stored blocks of an input that lies whole in memory go from there to the output, and into the
// window only when something needs them. The stub leaves this out for size: the only streams it
// inflates from memory are its own two small ones, which hold no stored block, and its entries'
// data comes in chunks, where the copy into the window is the only copy anyway.
constexpr bool StoredStraightFromMemory = !SizeOptimized;

// A stored block's bytes: those already in the bit buffer one at a time, then runs straight
// from the input's chunk, and across the end of a chunk one at a time again (that refills).
int CopyStored(Inflater& z, BitInput& in, uint32_t& pos) {
  in.DropBits(in.count & 7);
  uint32_t length;
  if (!in.TakeBits(16, length) || !in.EnsureBits(16))
    return InflateInputExhausted;
  if (in.PeekBits(16) != (length ^ 0xFFFF))
    return InflateBadData;
  in.DropBits(16);
  uint8_t* const window = z.Window;
  if (StoredStraightFromMemory && z.Input->MemoryMode && z.FetchesPastEnd == 0) {
    // The whole input lies in memory and stays there: the block's bytes go from it to the
    // output at once, and into the window only when something needs them. The bytes of the
    // block already in the bit buffer are the ones just before the cursor; they go back.
    const uint32_t held = in.count / 8;
    in.cursor -= held;
    in.available += int32_t(held);
    in.buffer = 0;
    in.count = 0;
    const uint32_t run = uint32_t(in.available) < length ? uint32_t(in.available) : length;
    if (run != 0) {
      if (!z.FlushWindow(pos) || !z.Deliver(in.cursor, run))  // what the window holds goes first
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
  }
  while (length != 0) {
    if (in.count == 0 && in.available > 0) {
      in.buffer = 0;  // its bits above count were those of the bytes now copied
      uint32_t run = uint32_t(in.available);
      if (run > length)
        run = length;
      if (run > WindowSize - pos)
        run = WindowSize - pos;
      memcpy(window + pos, in.cursor, run);
      in.cursor += run;
      in.available -= int32_t(run);
      z.ByteReceiver = in.cursor[-1];
      length -= run;
      pos += run;
      if (pos == WindowSize) {
        if (!z.FlushWindow(WindowSize))
          return InflateOutputFull;
        pos = 0;
      }
      continue;
    }
    if (!in.EnsureBits(8))
      return InflateInputExhausted;
    const int result = PutByte(z, window, pos, uint8_t(in.buffer));
    if (result != InflateOk)
      return result;
    in.DropBits(8);
    --length;
  }
  return InflateOk;
}

// The header of a dynamic block up to the code lengths of both codes: lengths receives the
// hlit literal/length lengths followed by the hdist distance lengths.
int ReadCodeLengths(Inflater& z, BitInput& in, uint16_t* lengths, uint32_t& hlit, uint32_t& hdist) {
  uint32_t value;
  if (!in.TakeBits(5 + 5 + 4, value))  // HLIT, HDIST, HCLEN
    return InflateInputExhausted;
  hlit = (value & 31) + 257;
  hdist = ((value >> 5) & 31) + 1;
  const uint32_t hclen = (value >> 10) + 4;
  if (hlit > 286 || hdist > 30)
    return InflateBadData;

  for (uint32_t j = 0; j < 19; ++j)
    lengths[CodeLengthOrder[j]] = 0;
  for (uint32_t j = 0; j < hclen; ++j) {
    if (!in.TakeBits(3, value))
      return InflateInputExhausted;
    lengths[CodeLengthOrder[j]] = uint16_t(value);
  }

  uint32_t width = 7;
  const int built = HuffmanTable::Build(lengths, 19, 19, nullptr, nullptr, z.CodeLengthTable, width);
  if (built != HuffmanComplete)
    return BlockResultOfBuild(built);
  if (!z.CodeLengthTable)
    return InflateBadData;  // no code-length code at all

  const HuffmanEntry* table = z.CodeLengthTable;
  const uint32_t total = hlit + hdist;
  uint32_t previous = 0;
  for (uint32_t position = 0; position < total;) {
    if (!in.EnsureBits(width))
      return InflateInputExhausted;
    const HuffmanEntry& entry = table[in.PeekBits(width)];
    in.DropBits(entry.bits);
    const uint32_t symbol = entry.value.number;
    if (symbol < 16) {
      lengths[position++] = uint16_t(symbol);
      previous = symbol;
      continue;
    }
    // 16: the previous length 3..6 times (2 bits); 17: zeros 3..10 times (3 bits); 18: zeros
    // 11..138 times (7 bits).
    static const uint8_t repeatBits[3] = {2, 3, 7}, repeatBase[3] = {3, 3, 11};
    if (!in.TakeBits(repeatBits[symbol - 16], value))
      return InflateInputExhausted;
    uint32_t repeat = value + repeatBase[symbol - 16];
    if (symbol != 16)
      previous = 0;
    const uint32_t fill = previous;
    if (position + repeat > total)
      return InflateBadData;
    while (repeat-- != 0)
      lengths[position++] = uint16_t(fill);
  }

  HuffmanTable::Release(z.CodeLengthTable);
  z.CodeLengthTable = nullptr;
  return InflateOk;
}

}  // namespace

int Inflater::Run() {
  WindowPos = 0;
  Delivered = 0;
  StoredRunCount = 0;
  BitCount = 0;
  BitBuffer = 0;
  FetchesPastEnd = 0;
  uint32_t isFinal = 0;
  int result;
  do
    result = DecodeBlock(isFinal);
  while (result == InflateOk && !isFinal);
  // Bytes fetched past the end stand above every real bit in the buffer: if fewer bits are
  // left than were fetched that way, the stream used bits it does not have.
  if (result == InflateOk)
    result = BitCount < FetchesPastEnd * 8 ? InflateInputExhausted
             : FlushWindow(WindowPos)     ? InflateOk
                                          : InflateOutputFull;
  if (StoredStraightFromMemory)
    TakeStoredIntoWindow(WindowPos);  // the window keeps the stream's last bytes
  return result;
}

int Inflater::DecodeBlock(uint32_t& isFinal) {
  BitInput in(*this);
  uint32_t header = 0;
  const bool read = in.TakeBits(3, header);  // the final-block bit, then two bits of type
  in.StoreTo(*this);
  if (!read)
    return InflateInputExhausted;
  isFinal = header & 1;
  if (StoredStraightFromMemory && header >> 1 != 0)
    TakeStoredIntoWindow(WindowPos);  // codes may refer to stored bytes not yet in the window
  switch (header >> 1) {
    case 0:
      return StoredBlock();
    case 1:
      return FixedBlock();
    case 2:
      return DynamicBlock();
    default:
      return InflateBadCode;
  }
}

int Inflater::StoredBlock() {
  BitInput in(*this);
  uint32_t pos = WindowPos;
  const int result = CopyStored(*this, in, pos);
  in.StoreTo(*this);
  WindowPos = uint16_t(pos);
  return result;
}

int Inflater::FixedBlock() {
  const int result = FixedTables();
  ReleaseTables();
  return result;
}

int Inflater::FixedTables() {
  uint16_t lengths[288];
  uint32_t symbol;
  for (symbol = 0; symbol < 288; ++symbol)
    lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  uint32_t literalWidth = FixedLiteralWidth;
  int result = HuffmanTable::Build(lengths, 288, 257, LengthBase, LengthExtra, LiteralTable, literalWidth);
  if (result != HuffmanComplete)
    return BlockResultOfBuild(result);

  for (symbol = 0; symbol < 30; ++symbol)
    lengths[symbol] = 5;
  uint32_t distanceWidth = FixedDistanceWidth;
  result = HuffmanTable::Build(lengths, 30, 0, DistanceBase, DistanceExtra, DistanceTable, distanceWidth);
  if (result == HuffmanOverSubscribed)  // 30 of 32 patterns: incomplete by design
    return BlockResultOfBuild(result);
  return DecodeCodes(LiteralTable, literalWidth, DistanceTable, distanceWidth);
}

int Inflater::DynamicBlock() {
  const int result = DynamicTables();
  ReleaseTables();
  return result;
}

int Inflater::DynamicTables() {
  uint16_t lengths[DynamicLengthSlots];
  uint32_t hlit, hdist;
  BitInput in(*this);
  int result = ReadCodeLengths(*this, in, lengths, hlit, hdist);
  in.StoreTo(*this);
  if (result != InflateOk)
    return result;

  uint32_t literalWidth = DynamicLiteralWidth;
  result = HuffmanTable::Build(lengths, hlit, 257, LengthBase, LengthExtra, LiteralTable, literalWidth);
  if (result != HuffmanComplete)
    return BlockResultOfBuild(result);
  if (!LiteralTable)
    return InflateBadData;  // no literal/length code: not even an end of block

  uint32_t distanceWidth = DynamicDistanceWidth;
  result = HuffmanTable::Build(lengths + hlit, hdist, 0, DistanceBase, DistanceExtra, DistanceTable, distanceWidth);
  if (result != HuffmanComplete)
    return BlockResultOfBuild(result);
  return DecodeCodes(LiteralTable, literalWidth, DistanceTable, distanceWidth);
}

int Inflater::DecodeCodes(const HuffmanEntry* literals, uint32_t literalWidth, const HuffmanEntry* distances,
                          uint32_t distanceWidth) {
  const CodeTables tables = {literals, literalWidth, distances ? distances : NoDistanceCode,
                             distances ? distanceWidth : 0};
  for (;;) {
    int result = DecodeWithRoom(*this, tables);
    if (result == KeepDecoding)
      result = DecodeOneCode(*this, tables);
    if (result != KeepDecoding)
      return result;
  }
}

bool Inflater::FlushWindow(uint32_t n) {
  const uint32_t from = Delivered;
  Delivered = uint16_t(n & (WindowSize - 1));
  return Deliver(Window + from, n - from);
}

bool Inflater::Deliver(const uint8_t* from, uint32_t n) {
  OutputBuffer& out = *Output;
  if (out.MemoryMode) {
    // The caller's block takes the output contiguously, without pieces (their count stays 0).
    const uint32_t room = uint32_t(out.MemoryEnd - out.WritePos);
    const uint32_t piece = n < room ? n : room;
    memcpy(out.WritePos, from, piece);
    out.WritePos += piece;
    if (piece != n)
      out.Overflowed = true;
    return !out.Overflowed;
  }
  while (n != 0) {
    if (out.Fill == 0 && n >= OutputPieceSize) {
      out.FlushWhole(from);
      n -= OutputPieceSize;
      from += OutputPieceSize;
      continue;
    }
    uint32_t piece = OutputPieceSize - out.Fill;
    if (piece > n)
      piece = n;
    memcpy(out.WritePos, from, piece);
    out.WritePos += piece;
    out.Fill += piece;
    if (out.Fill == OutputPieceSize)
      out.Flush();
    n -= piece;
    from += piece;
  }
  return true;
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

void Inflater::ReleaseTables() {
  HuffmanTable::Release(CodeLengthTable);
  CodeLengthTable = nullptr;
  HuffmanTable::Release(LiteralTable);
  LiteralTable = nullptr;
  HuffmanTable::Release(DistanceTable);
  DistanceTable = nullptr;
}
