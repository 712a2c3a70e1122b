#pragma once
// Decoding tables for the canonical prefix codes of DEFLATE.
//
// DEFLATE sends a code's most significant bit first into a stream that is otherwise read from
// the lowest bit up, so a table is indexed with the code bit-reversed: the code's first bit is
// bit 0 of the index. A code no longer than the first-level width resolves with one lookup;
// a longer one takes exactly one more, in a sub-table that its first-level entry links to.
#include <cstdint>

// One slot of a decoding table, four bytes:
//
//   +------+------+-------------+
//   |  op  | bits | value       |
//   +------+------+-------------+
//     u8     u8     u16
//
//   op 0..13    length or distance symbol: op extra bits follow the code; value = the symbol's
//               base value
//   op 15       OpEndOfBlock: a plain symbol >= 256 (the end-of-block code); value = symbol
//   op 16       OpLiteral: a plain symbol < 256; value = the byte
//   op 17..31   link (first level only), OpLinkBase + w: the code goes on in the sub-table of
//               2^w entries that starts value entries after the first-level table's start,
//               indexed by the next w bits of the input
//   op 99       OpInvalid: a bit pattern no symbol uses (the other half of a single one-bit
//               code, the whole table of an empty code), or a symbol the caller marks with 99
//               extra bits
//
//   bits        how many bits to drop when the entry is taken: for a symbol its code length
//               less the first-level width when it sits in a sub-table, and for a length or
//               distance its extra bits too (so the code alone is bits - op); for a link the
//               first-level width; an invalid entry's bits go unused.
//
// The tables of one code lie in one run of entries: the first-level table of 2^width entries
// for the width asked for (its entries repeat where every code is shorter), then its
// sub-tables, each as wide as the longest code under its prefix needs (widened while the codes
// of the next lengths do not fill it). A complete code fills every entry, so nothing
// needs clearing first.
struct HuffmanEntry {
  uint8_t op;
  uint8_t bits;
  uint16_t value;
};
static_assert(sizeof(HuffmanEntry) == 4, "an entry is four bytes");

constexpr uint8_t OpMostExtraBits = 13;  // ops up to this one are lengths and distances
constexpr uint8_t OpEndOfBlock = 15;
constexpr uint8_t OpLiteral = 16;
constexpr uint8_t OpLinkBase = 16;  // a link's op is OpLinkBase + the sub-table's width (1..15)
constexpr uint8_t OpInvalid = 99;

constexpr uint32_t MaxCodeLength = 15;
constexpr uint32_t MaxSymbols = 288;

// The most entries the tables of a complete code can take, for the symbol counts and
// first-level widths the decoder uses (codes at most 15 bits long). Each was found by an
// exhaustive search over every complete code of that many symbols (as zlib's examples/enough.c
// does); the figures are those zlib and libdeflate size their own tables by.
constexpr uint32_t TableEntriesBound(uint32_t symbols, uint32_t width) {
  return symbols == 19 && width == 7      ? 128    // code-length code: one level
         : symbols <= 286 && width == 9   ? 852    // literal/length codes
         : symbols <= 288 && width == 10  ? 1334
         : symbols <= 288 && width == 11  ? 2342
         : symbols <= 30 && width == 6    ? 592    // distance codes
         : symbols <= 32 && width == 8    ? 402
                                          : 0;     // a width with no known bound: not allowed
}

// Results of HuffmanTable::Build.
constexpr int HuffmanComplete = 0;        // also: every length 0, or one single code of one bit
constexpr int HuffmanIncomplete = 1;      // nothing built: no block goes on with such a code
constexpr int HuffmanOverSubscribed = 2;  // nothing built

struct HuffmanTable {
  // Builds the tables of the code given by lengths[0..n) (each 0..15, 0 = no code), n 1..288,
  // into table. Symbols below plainCount decode to themselves (OpLiteral below 256, else
  // OpEndOfBlock); symbol k >= plainCount gets op = low 8 bits of extras[k - plainCount] and
  // value bases[k - plainCount]. width: in the requested first-level width, out the one used,
  // lowered to the longest length; the first level fills the 2^requested entries all the same,
  // its entries repeating, so a lookup masked to either width finds the same entry. An empty
  // code (every length 0) gets width 0 and every entry OpInvalid; a single code of one bit
  // width 1 and OpInvalid at every odd index. table must hold TableEntriesBound(n, width)
  // entries.
  static int Build(const uint16_t* lengths, uint32_t n, uint32_t plainCount, const uint16_t* bases,
                   const uint16_t* extras, HuffmanEntry* table, uint32_t& width);
};

extern const char NotEnoughMemoryText[];  // "not enough memory"
