// The code-at-a-time path: one code and its match, with the input and the window tested at
// every step. It takes over near the end of the input's chunk and of the window, and meets the
// end of the input.
#include "inflate/bit_input.h"
#include "inflate/inflate_steps.h"

namespace {

// Takes the entry of the code from its table (following a link), and drops the code's bits
// (a length's or distance's extra bits stay, counted by op).
inline int TakeEntry(BitInput& in, const HuffmanEntry* table, uint32_t width, HuffmanEntry& entry) {
  if (!in.EnsureBits(width))
    return InflateInputExhausted;
  entry = table[in.PeekBits(width)];
  if (entry.op > OpLiteral && entry.op != OpInvalid) {
    in.DropBits(entry.bits);
    const uint32_t subWidth = entry.op - OpLinkBase;
    if (!in.EnsureBits(subWidth))
      return InflateInputExhausted;
    entry = table[entry.value + in.PeekBits(subWidth)];
  }
  if (entry.op == OpInvalid)
    return InflateBadData;
  in.DropBits(entry.op <= OpMostExtraBits ? entry.bits - entry.op : entry.bits);
  return InflateOk;
}

inline int DecodeOneCodeWith(Inflater& z, BitInput& in, uint32_t& pos, const CodeTables& tables) {
  HuffmanEntry entry;
  int result = TakeEntry(in, tables.literals, tables.literalWidth, entry);
  if (result != InflateOk)
    return result;

  if (entry.op == OpLiteral) {
    result = PutByte(z, pos, uint8_t(entry.value));
    return result != InflateOk ? result : KeepDecoding;
  }
  if (entry.op == OpEndOfBlock)
    return InflateOk;

  uint32_t length;
  if (!in.TakeBits(entry.op, length))
    return InflateInputExhausted;
  length += entry.value;

  result = TakeEntry(in, tables.Distances(), tables.distanceWidth, entry);
  if (result != InflateOk)
    return result;
  uint32_t distance;
  if (!in.TakeBits(entry.op, distance))
    return InflateInputExhausted;
  distance += entry.value;

  result = CopyMatch(z, pos, distance, length);
  return result != InflateOk ? result : KeepDecoding;
}

}  // namespace

__attribute__((noinline)) int DecodeOneCode(Inflater& z, const CodeTables& tables) {
  BitInput in(z);
  uint32_t pos = z.WindowPos;
  const int result = DecodeOneCodeWith(z, in, pos, tables);
  in.StoreTo(z);
  z.WindowPos = uint16_t(pos);
  return result;
}
