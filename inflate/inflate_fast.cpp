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

// The fast loop runs while every fill of a step can come from the chunk at hand (a step fills
// at most three times, each taking at most a word) and the window has room for the literals of
// a pass, the longest match and the bytes its copy keeps aside, without reaching the window end.
constexpr int32_t FastInputMargin = 4 * sizeof(Word);
// Room behind a match for the bytes its copy writes past its end and puts back.
constexpr uint32_t CopySpill = 16;
constexpr uint32_t FastWindowLimit = WindowSize - 1 - LiteralsBeforeAMatch - LongestMatch - CopySpill;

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

inline bool IsLink(const HuffmanEntry* entry) { return entry->op > OpLiteral && entry->op != OpInvalid; }

// The entry a first-level link leads to, its bits (all at hand) dropped from the buffer.
__attribute__((always_inline)) inline const HuffmanEntry* FollowLink(const HuffmanEntry* table,
                                                                    const HuffmanEntry* link, Word& buffer,
                                                                    uint32_t& count) {
  buffer >>= link->bits;
  count -= link->bits;
  return &table[link->value + (uint32_t(buffer) & LowBits(link->op - OpLinkBase))];
}

// Follows a link to the entry of the code, all of whose bits are at hand, and drops them.
// False at an invalid entry.
__attribute__((always_inline)) inline bool ResolveAtHand(const HuffmanEntry* table, const HuffmanEntry*& entry,
                                                        Word& buffer, uint32_t& count) {
  if (IsLink(entry))
    entry = FollowLink(table, entry, buffer, count);
  if (entry->op == OpInvalid)
    return false;
  buffer >>= entry->bits;
  count -= entry->bits;
  return true;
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
  const HuffmanEntry* const distances = tables.distances;
  const uint32_t literalMask = LowBits(tables.literalWidth);
  const uint32_t distanceMask = LowBits(tables.distanceWidth);
  int result = KeepDecoding;
  do {
    cursor += FillFrom(cursor, buffer, count);
    const HuffmanEntry* entry = &literals[uint32_t(buffer) & literalMask];
    if (!DecoderBuiltForSize && entry->op != OpLiteral && IsLink(entry)) {
      // A code longer than the first level (often a literal): its second level at once, so
      // that a literal found there takes the literal path.
      entry = FollowLink(literals, entry, buffer, count);
    }
    if (entry->op == OpLiteral) {  // the usual code, ahead of the general order
      buffer >>= entry->bits;
      count -= entry->bits;
      *out++ = uint8_t(entry->value);
      if (!FillHoldsTwoCodes)
        continue;
      entry = &literals[uint32_t(buffer) & literalMask];
      if (entry->op != OpLiteral && IsLink(entry))
        entry = FollowLink(literals, entry, buffer, count);
      if (entry->op == OpLiteral) {
        buffer >>= entry->bits;
        count -= entry->bits;
        *out++ = uint8_t(entry->value);
        if (!FillHoldsThreeCodes)
          continue;
        entry = &literals[uint32_t(buffer) & literalMask];
        if (entry->op != OpLiteral && IsLink(entry))
          entry = FollowLink(literals, entry, buffer, count);
        if (entry->op == OpLiteral) {
          buffer >>= entry->bits;
          count -= entry->bits;
          *out++ = uint8_t(entry->value);
          continue;
        }
      }
      cursor += FillFrom(cursor, buffer, count);  // the code looked up stays as it is
    }
    if (!ResolveAtHand(literals, entry, buffer, count)) {
      result = InflateBadData;
      break;
    }
    if (entry->op == OpLiteral) {
      *out++ = uint8_t(entry->value);
      continue;
    }
    if (entry->op == OpEndOfBlock) {
      result = InflateOk;
      break;
    }
    const uint32_t length = entry->value + (uint32_t(buffer) & LowBits(entry->op));
    buffer >>= entry->op;
    count -= entry->op;

    if (!FillHoldsPair && count < CodeBitsAtHand)
      cursor += FillFrom(cursor, buffer, count);
    entry = &distances[uint32_t(buffer) & distanceMask];
    if (!ResolveAtHand(distances, entry, buffer, count)) {
      result = InflateBadData;
      break;
    }
    if (!FillHoldsPair && count < DistanceExtraBitsAtHand)
      cursor += FillFrom(cursor, buffer, count);
    const uint32_t distance = entry->value + (uint32_t(buffer) & LowBits(entry->op));
    buffer >>= entry->op;
    count -= entry->op;

    // The source lies below the destination, or wraps round to the window's end (often just
    // after a flush); where it has room behind it, one copy in groups serves both.
    uint32_t pos = uint32_t(out - window);
    const uint32_t source = (pos - distance) & (WindowSize - 1);
    if (distance >= 8 && source + length + CopySpill <= WindowSize) {
      CopyInRoom(out, window + source, length);
      out += length;
    } else if (!DecoderBuiltForSize && distance <= pos) {
      CopyForward(out, out - distance, length);  // a near source: never meets the window end
      out += length;
    } else {
      CopyMatch(z, pos, distance, length);  // never reaches the window end here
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
