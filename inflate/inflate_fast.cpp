// The fast loop: codes decoded while the input's chunk and the window have room for a whole
// step, with the bit buffer, the input cursor and the output pointer in locals.
#include "inflate/bit_input.h"
#include "inflate/inflate_steps.h"
#include "inflate/window.h"

namespace {

// Bits a step needs at hand: a code (at most 15 bits) and its extra bits (at most 5 after a
// length, 13 after a distance).
constexpr uint32_t CodeBitsAtHand = 15;
constexpr uint32_t LengthBitsAtHand = 15 + 5;
constexpr uint32_t DistanceExtraBitsAtHand = 13;
constexpr uint32_t PairBitsAtHand = LengthBitsAtHand + 15 + 13;
static_assert(LengthBitsAtHand <= FilledBits, "a fill holds a length code and its extra bits");
// A 64-bit buffer holds a whole length and distance after one fill, and three literal codes.
constexpr bool FillHoldsPair = PairBitsAtHand <= FilledBits;
// (The stub, built for size, takes the next literal on the next pass.)
constexpr bool FillHoldsTwoCodes = !DecoderBuiltForSize && 2 * CodeBitsAtHand <= FilledBits;
constexpr bool FillHoldsThreeCodes = !DecoderBuiltForSize && 3 * CodeBitsAtHand <= FilledBits;
// Literals a pass can write before a match.
constexpr uint32_t LiteralsBeforeAMatch = FillHoldsThreeCodes ? 2 : FillHoldsTwoCodes ? 1 : 0;

// The fast loop runs while every fill of a pass can come from the chunk at hand (a pass fills
// at most three times after the fill before it, each taking at most a word) and the window has
// room for the literals of a pass, the longest match and the bytes its copy runs past its end,
// without reaching the window end.
constexpr int32_t FastInputMargin = 4 * sizeof(Word);
// What a match's copy may write past the match's end: bytes more than the longest distance
// back, which nothing reads again (the window is twice that size).
constexpr uint32_t CopySpill = 16;
static_assert(WindowSize - LongestMatch - CopySpill > LongestDistance, "a copy's spill lands beyond every distance");
constexpr uint32_t FastWindowLimit = WindowSize - 1 - LiteralsBeforeAMatch - LongestMatch - CopySpill;

// Copies a match in groups of sixteen bytes, at least one, without testing the length on the
// way. The source lies at least eight bytes below the destination, or anywhere above it (a
// source that wrapped round to the window's end), so every group reads bytes that are final;
// the source has CopySpill bytes of window behind it for the last group to read.
inline void CopyInRoom(uint8_t* to, const uint8_t* from, uint32_t length) {
  uint8_t* const end = to + length;
  do {
    Copy8(to, from);
    Copy8(to + 8, from + 8);
    to += 16;
    from += 16;
  } while (to < end);
}

// Fills length bytes with one byte (a match one byte back), in groups of sixteen.
inline void FillInRoom(uint8_t* to, uint8_t byte, uint32_t length) {
  uint8_t* const end = to + length;
  const uint64_t pattern = 0x0101010101010101ull * byte;
  do {
    memcpy(to, &pattern, 8);
    memcpy(to + 8, &pattern, 8);
    to += 16;
  } while (to < end);
}

// Every other match of the fast loop, one byte at a time: a source a few bytes back (the copy
// repeats what it writes) or one that meets the window end (it goes on at the window start).
// The destination never reaches the window end here.
// Left as the plain loop it is: a vectorised form with its overlap tests takes registers the
// whole loop needs.
inline void CopyAcross(uint8_t* window, uint8_t* to, uint32_t source, uint32_t length) {
#ifdef __clang__
#pragma clang loop vectorize(disable) interleave(disable) unroll(disable)
#endif
  for (uint32_t i = 0; i < length; ++i)
    to[i] = window[(source + i) & (WindowSize - 1)];
}

inline bool IsLink(const HuffmanEntry* entry) { return entry->op > OpLiteral && entry->op != OpInvalid; }

// The entry a first-level link leads to, its bits (all at hand) dropped from the buffer.
__attribute__((always_inline)) inline const HuffmanEntry* FollowLink(const HuffmanEntry* table,
                                                                    const HuffmanEntry* link, Word& buffer,
                                                                    uint32_t& count) {
  buffer >>= link->bits;
  count -= link->bits;
  return &table[link->value + (uint32_t(buffer) & LowBits(link->op - OpLinkBase))];
}

// The value of a length or distance entry: its base and the extra bits after its code, all at
// hand; drops the code and the extra bits, which the entry counts together.
__attribute__((always_inline)) inline uint32_t TakeValue(const HuffmanEntry* entry, Word& buffer,
                                                        uint32_t& count) {
  const uint32_t dropBits = entry->bits;
  const uint32_t extraBits = entry->op;
  const uint32_t value = entry->value + (uint32_t(buffer >> (dropBits - extraBits)) & LowBits(extraBits));
  buffer >>= dropBits;
  count -= dropBits;
  return value;
}

}  // namespace

__attribute__((noinline)) int DecodeWithRoom(Inflater& z, const CodeTables& tables) {
  ArchiveInput& input = *z.Input;
  if (input.Available < FastInputMargin || z.WindowPos >= FastWindowLimit)
    return KeepDecoding;
  Word buffer = Word(z.BitBuffer);
  uint32_t count = z.BitCount;
  const uint8_t* const cursorStart = input.Cursor;
  const uint8_t* cursor = cursorStart;
  const uint8_t* const cursorLimit = cursor + (input.Available - FastInputMargin);
  uint8_t* const window = z.Window;
  uint8_t* out = window + z.WindowPos;
  uint8_t* const outLimit = window + FastWindowLimit;
  const HuffmanEntry* const literals = tables.literals;
  const HuffmanEntry* const distances = tables.Distances();
  // The first levels span the widths asked for, whatever widths their codes needed, so the
  // masks are constants.
  constexpr uint32_t literalMask = (1u << LiteralWidth) - 1;
  constexpr uint32_t distanceMask = (1u << DistanceWidth) - 1;
  int result = KeepDecoding;
  // Natively a pass ends with the next pass's fill and the entry of its first code looked up, a
  // match before its copy, so that the lookup's wait overlaps the copy; the stub, built for
  // size, fills and looks up once, at the start of each pass.
  const HuffmanEntry* entry;
  auto fillAndLookUp = [&]() __attribute__((always_inline)) {
    cursor += FillFrom(cursor, buffer, count);
    entry = &literals[uint32_t(buffer) & literalMask];
  };
  auto endPass = [&]() __attribute__((always_inline)) {
    if (!DecoderBuiltForSize)
      fillAndLookUp();
  };
  if (!DecoderBuiltForSize)
    fillAndLookUp();
  do {
    if (DecoderBuiltForSize)
      fillAndLookUp();
    if (entry->op == OpLiteral) {  // the usual code, ahead of the general order
      buffer >>= entry->bits;
      count -= entry->bits;
      *out++ = uint8_t(entry->value);
      if (!FillHoldsTwoCodes) {
        endPass();
        continue;
      }
      entry = &literals[uint32_t(buffer) & literalMask];
      if (entry->op == OpLiteral) {
        buffer >>= entry->bits;
        count -= entry->bits;
        *out++ = uint8_t(entry->value);
        if (!FillHoldsThreeCodes) {
          endPass();
          continue;
        }
        entry = &literals[uint32_t(buffer) & literalMask];
        if (entry->op == OpLiteral) {
          buffer >>= entry->bits;
          count -= entry->bits;
          *out++ = uint8_t(entry->value);
          endPass();
          continue;
        }
      }
      cursor += FillFrom(cursor, buffer, count);  // the code looked up stays as it is
    }
    if (entry->op > OpMostExtraBits) {
      // Not a length at the first level: a longer code (often a literal), the end of the block
      // or an invalid code; one test keeps them off the way of the lengths.
      if (IsLink(entry))
        entry = FollowLink(literals, entry, buffer, count);
      if (entry->op == OpLiteral) {
        buffer >>= entry->bits;
        count -= entry->bits;
        *out++ = uint8_t(entry->value);
        endPass();
        continue;
      }
      if (entry->op == OpEndOfBlock) {
        buffer >>= entry->bits;
        count -= entry->bits;
        result = InflateOk;
        break;
      }
      if (entry->op == OpInvalid) {
        result = InflateBadData;
        break;
      }
    }
    uint32_t length, distance;
    if (FillHoldsPair) {
      length = TakeValue(entry, buffer, count);
      entry = &distances[uint32_t(buffer) & distanceMask];
      if (entry->op > OpMostExtraBits) {
        if (IsLink(entry))
          entry = FollowLink(distances, entry, buffer, count);
        if (entry->op == OpInvalid) {
          result = InflateBadData;
          break;
        }
      }
      distance = TakeValue(entry, buffer, count);
    } else {
      // A 32-bit buffer: a length whole, then a fill before the distance code and before its
      // extra bits when fewer are at hand.
      length = TakeValue(entry, buffer, count);
      if (count < CodeBitsAtHand)
        cursor += FillFrom(cursor, buffer, count);
      entry = &distances[uint32_t(buffer) & distanceMask];
      if (IsLink(entry))
        entry = FollowLink(distances, entry, buffer, count);
      if (entry->op == OpInvalid) {
        result = InflateBadData;
        break;
      }
      const uint32_t codeBits = entry->bits - entry->op;
      buffer >>= codeBits;
      count -= codeBits;
      if (count < DistanceExtraBitsAtHand)
        cursor += FillFrom(cursor, buffer, count);
      distance = entry->value + (uint32_t(buffer) & LowBits(entry->op));
      buffer >>= entry->op;
      count -= entry->op;
    }

    endPass();

    // The source lies below the destination, or wraps round to the window's end (often just
    // after a flush); where it has room behind it, one copy in groups serves both.
    uint32_t pos = uint32_t(out - window);
    const uint32_t source = (pos - distance) & (WindowSize - 1);
    if (distance >= 8 && source + length + CopySpill <= WindowSize) {
      CopyInRoom(out, window + source, length);
      out += length;
    } else if (DecoderBuiltForSize) {
      CopyMatch(z, pos, distance, length);  // never reaches the window end here
      out = window + pos;
    } else {
      if (distance == 1)
        FillInRoom(out, window[source], length);
      else
        CopyAcross(window, out, source, length);
      out += length;
    }
  } while (cursor < cursorLimit && out < outLimit);
  z.BitBuffer = buffer;
  z.BitCount = uint16_t(count);
  input.Available -= int32_t(cursor - cursorStart);
  input.Cursor = cursor;
  z.WindowPos = uint16_t(out - window);
  return result;
}
