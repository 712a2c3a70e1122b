#include "inflate/huffman_table.h"

#include "runtime/failure.h"
#include "runtime/host.h"

const char NotEnoughMemoryText[] = "not enough memory";

void HuffmanTable::Release(HuffmanEntry* root) {
  HuffmanEntry* table = root;
  while (table) {
    HuffmanEntry* block = table - 1;
    table = block->value.table;
    Host::Release(block);
  }
}

namespace {

// A zero-filled block for a table of 2^width entries behind its header; returns the table.
// On failure, releases the chain built so far and reports the failure.
HuffmanEntry* AllocateTable(uint32_t width, HuffmanEntry* chain, HuffmanEntry*& root) {
  uint32_t entries = (1u << width) + 1;
  auto* block = static_cast<HuffmanEntry*>(Host::Allocate(entries * sizeof(HuffmanEntry)));
  if (!block) {
    HuffmanTable::Release(chain);
    root = nullptr;
    Failure::Report(NotEnoughMemoryText, Win32Error::NotEnoughMemory);
  }
  block->op = 0;
  block->bits = 0;
  block->value.table = nullptr;
  return block + 1;
}

}  // namespace

int HuffmanTable::Build(const uint16_t* lengths, uint32_t n, uint32_t plainCount, const uint16_t* bases,
                        const uint16_t* extras, HuffmanEntry*& root, uint32_t& width) {
  uint32_t count[MaxCodeLength + 1] = {};
  for (uint32_t symbol = 0; symbol < n; ++symbol)
    ++count[lengths[symbol]];

  if (count[0] == n) {
    root = nullptr;
    width = 0;
    return HuffmanComplete;
  }

  uint32_t shortest = 1;
  while (count[shortest] == 0)
    ++shortest;
  uint32_t longest = MaxCodeLength;
  while (count[longest] == 0)
    --longest;

  uint32_t w = width;
  if (w < shortest)
    w = shortest;
  if (w > longest)
    w = longest;
  width = w;

  // Kraft: spare ends as the number of longest-length patterns that no symbol uses. They are
  // placed like real codes (fillers) and become invalid entries.
  int32_t spare = int32_t(1) << shortest;
  for (uint32_t len = shortest; len < longest; ++len) {
    spare -= int32_t(count[len]);
    if (spare < 0)
      return HuffmanOverSubscribed;
    spare *= 2;
  }
  spare -= int32_t(count[longest]);
  if (spare < 0)
    return HuffmanOverSubscribed;
  count[longest] += uint32_t(spare);

  // The coded symbols in canonical order: by length, then by symbol.
  uint32_t start[MaxCodeLength + 2];
  start[1] = 0;
  for (uint32_t len = 1; len < longest; ++len)
    start[len + 1] = start[len] + count[len];
  uint16_t sorted[MaxSymbols];
  for (uint32_t symbol = 0; symbol < n; ++symbol)
    if (lengths[symbol] != 0)
      sorted[start[lengths[symbol]]++] = uint16_t(symbol);
  const uint32_t coded = n - count[0];

  HuffmanEntry* chain = nullptr;        // the build's first table, handed out at the end
  HuffmanEntry** lastLink = &chain;     // where the next block's table is recorded
  HuffmanEntry* tableAt[MaxTableLevels];
  uint32_t sizeAt[MaxTableLevels];
  uint32_t prefix[MaxTableLevels] = {};
  int level = -1;
  int above = -int(w);                  // code bits consumed by the tables above the current one
  uint32_t code = 0;                    // the current code, bit-reversed: usable as an index
  uint32_t next = 0;                    // position in sorted
  HuffmanEntry previous = {};           // the entry made last (fillers copy its value)

  for (uint32_t len = shortest; len <= longest; ++len) {
    for (uint32_t remaining = count[len]; remaining > 0; --remaining) {
      const uint32_t left = remaining - 1;  // codes of this length after the current one

      while (int(len) > above + int(w)) {
        ++level;
        above += int(w);  // every table that has a sub-table is w bits wide
        const uint32_t limit = w < longest - uint32_t(above) ? w : longest - uint32_t(above);
        // A code that needs yet another level makes this one a full-width table of links.
        uint32_t tableWidth = len - uint32_t(above);
        if (tableWidth > limit)
          tableWidth = limit;
        if (tableWidth < limit && (1u << tableWidth) > left + 1) {
          // Widen while the codes of the next lengths do not fill the table.
          uint32_t deficit = (1u << tableWidth) - (left + 1);
          for (;;) {
            if (++tableWidth == limit)
              break;
            deficit *= 2;
            if (deficit <= count[uint32_t(above) + tableWidth])
              break;
            deficit -= count[uint32_t(above) + tableWidth];
          }
        }
        HuffmanEntry* table = AllocateTable(tableWidth, chain, root);
        *lastLink = table;
        lastLink = &table[-1].value.table;
        tableAt[level] = table;
        sizeAt[level] = 1u << tableWidth;
        if (level > 0) {
          prefix[level] = code;
          HuffmanEntry link;
          link.op = uint8_t(OpLinkBase + tableWidth);
          link.bits = uint8_t(w);
          link.value.table = table;
          uint32_t index = (code >> (uint32_t(above) - w)) & (sizeAt[level - 1] - 1);
          tableAt[level - 1][index] = link;
          previous = link;
        }
      }

      HuffmanEntry entry;
      entry.bits = uint8_t(len - uint32_t(above));
      if (next >= coded) {
        entry.op = OpInvalid;
        entry.value = previous.value;
      } else {
        const uint32_t symbol = sorted[next++];
        if (symbol < plainCount) {
          entry.op = symbol < 256 ? OpLiteral : OpEndOfBlock;
          entry.value.number = uint16_t(symbol);
        } else {
          entry.op = uint8_t(extras[symbol - plainCount]);
          entry.value.number = bases[symbol - plainCount];
        }
      }
      previous = entry;

      HuffmanEntry* table = tableAt[level];
      const uint32_t size = sizeAt[level];
      const uint32_t step = 1u << (len - uint32_t(above));
      for (uint32_t index = code >> above; index < size; index += step)
        table[index] = entry;

      // Next code of this length, counting with the bits reversed.
      uint32_t bit = 1u << (len - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code |= bit;

      // Leave the tables whose prefix the code has moved past.
      while ((code & ((1u << above) - 1)) != prefix[level]) {
        --level;
        above -= int(w);
      }
    }
  }

  root = chain;
  return (spare != 0 && longest != 1) ? HuffmanIncomplete : HuffmanComplete;
}
