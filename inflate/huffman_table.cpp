#include "inflate/huffman_table.h"

const char NotEnoughMemoryText[] = "not enough memory";

int HuffmanTable::Build(const uint16_t* lengths, uint32_t n, uint32_t plainCount, const uint16_t* bases,
                        const uint16_t* extras, HuffmanEntry* table, uint32_t& width) {
  uint32_t count[MaxCodeLength + 1] = {};
  for (uint32_t symbol = 0; symbol < n; ++symbol)
    ++count[lengths[symbol]];

  // The first level always spans the width asked for: where every code is shorter, entries
  // repeat, so that a lookup masked to the width asked for finds what one masked to the width
  // returned finds.
  const uint32_t rootSize = 1u << width;

  // 0 for an empty code (every length 0), which goes on as a code with no symbols.
  uint32_t longest = MaxCodeLength;
  while (count[longest] == 0)
    --longest;

  // Kraft: left ends as the number of longest-length patterns that no symbol uses.
  int32_t left = 1;
  for (uint32_t len = 1; len <= longest; ++len) {
    left = 2 * left - int32_t(count[len]);
    if (left < 0)
      return HuffmanOverSubscribed;
  }
  if (left != 0 && longest > 1)
    return HuffmanIncomplete;

  uint32_t w = width;
  if (w > longest)
    w = longest;
  width = w;

  // The coded symbols in canonical order: by length, then by symbol.
  uint32_t start[MaxCodeLength + 2];
  start[1] = 0;
  for (uint32_t len = 1; len <= longest; ++len)
    start[len + 1] = start[len] + count[len];
  uint16_t sorted[MaxSymbols];
  for (uint32_t symbol = 0; symbol < n; ++symbol)
    if (lengths[symbol] != 0)
      sorted[start[lengths[symbol]]++] = uint16_t(symbol);

  uint32_t used = rootSize;       // entries taken: the first-level table, then the sub-tables
  HuffmanEntry* sub = nullptr;    // the sub-table being filled
  uint32_t subSize = 0;
  uint32_t prefix = rootSize;     // the first-level index it hangs from (none yet)
  uint32_t code = 0;              // the current code, bit-reversed: usable as an index
  HuffmanEntry entry;
  const uint16_t* next = sorted;

  for (uint32_t len = 1; len <= longest; ++len) {
    for (; count[len] != 0; --count[len]) {
      const uint32_t symbol = *next++;
      // The bits an entry drops: the code's, and after a length or a distance the extra bits
      // that follow it (an invalid symbol's go unused).
      uint32_t drop = len;
      if (symbol < plainCount) {
        entry.op = symbol < 256 ? OpLiteral : OpEndOfBlock;
        entry.value = uint16_t(symbol);
      } else {
        entry.op = uint8_t(extras[symbol - plainCount]);
        entry.value = bases[symbol - plainCount];
        drop += entry.op;
      }
      if (len <= w) {
        entry.bits = uint8_t(drop);
        for (uint32_t index = code; index < rootSize; index += 1u << len)
          table[index] = entry;
      } else {
        const uint32_t low = code & (rootSize - 1);
        if (low != prefix) {
          // A new prefix: its sub-table is as wide as the codes under it need, counting those of
          // this length still to come (this one among them).
          uint32_t subWidth = len - w;
          int32_t room = int32_t(1) << subWidth;
          while (subWidth + w < longest) {
            room -= int32_t(count[subWidth + w]);
            if (room <= 0)
              break;
            ++subWidth;
            room *= 2;
          }
          subSize = 1u << subWidth;
          sub = table + used;
          table[low] = HuffmanEntry{uint8_t(OpLinkBase + subWidth), uint8_t(w), uint16_t(used)};
          used += subSize;
          prefix = low;
        }
        entry.bits = uint8_t(drop - w);
        for (uint32_t index = code >> w; index < subSize; index += 1u << (len - w))
          sub[index] = entry;
      }

      // Next code of this length, counting with the bits reversed.
      uint32_t bit = 1u << (len - 1);
      while (code & bit)
        bit >>= 1;
      code = bit != 0 ? (code & (bit - 1)) + bit : 0;
    }
  }

  if (left != 0) {
    // An empty code: every pattern is invalid; a single one-bit code: the pattern 1 is.
    for (uint32_t index = longest; index < rootSize; index += longest + 1)
      table[index] = HuffmanEntry{OpInvalid, uint8_t(longest), 0};
  }
  return HuffmanComplete;
}
