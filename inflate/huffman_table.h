#pragma once
// Decoding tables for the canonical prefix codes of DEFLATE.
//
// DEFLATE sends a code's most significant bit first into a stream that is otherwise read from
// the lowest bit up, so a table is indexed with the code bit-reversed: the code's first bit is
// bit 0 of the index. A code no longer than the first-level width resolves with one lookup;
// a longer one takes one more lookup per sub-table level it passes through.
#include <cstdint>

struct HuffmanEntry;

// What an entry holds besides its op and bits: a number, or (for a link, and in a block header)
// a table.
union HuffmanValue {
  uint16_t number;
  HuffmanEntry* table;
};

// One slot of a decoding table.
//
//   +------+------+----------------------------------+
//   |  op  | bits | value                            |
//   +------+------+----------------------------------+
//     u8     u8     u16 number, or a table pointer (a union, pointer-aligned)
//
//   op 0..13    length or distance symbol: op extra bits follow the code;
//               value.number = the symbol's base value
//   op 15       OpEndOfBlock: a plain symbol >= 256 (the end-of-block code); value.number = symbol
//   op 16       OpLiteral: a plain symbol < 256; value.number = the byte
//   op 17..32   link, OpLinkBase + w: the code goes on in value.table, 2^w entries indexed by the
//               next w bits of the input
//   op 99       OpInvalid: a bit pattern no symbol uses (filler of an incomplete code, or a
//               symbol the caller marks with 99 extra bits); value copies the entry built before
//
//   bits        how many bits to drop when the entry is taken: for a symbol or invalid entry its
//               code length less the bits the tables above have consumed; for a link the width
//               of the table holding it (always the first-level width).
//
// Every table lives in a block of its own, one header entry in front of its 2^w entries:
//
//   block:  [ header: value.table -> next block's table, or null ][ 0 ][ 1 ] ... [ 2^w - 1 ]
//                                                                   ^ root, link values
//
// The blocks of one build form a single chain in order of allocation, the root table first, so
// releasing the root releases the whole build. The root table, and every table that holds links,
// is exactly the first-level width wide; a sub-table without links is as narrow as the codes
// under its prefix allow.
struct HuffmanEntry {
  uint8_t op;
  uint8_t bits;
  HuffmanValue value;
};
static_assert(sizeof(HuffmanValue) == sizeof(void*), "value is one pointer wide");
static_assert(sizeof(HuffmanEntry) == 2 * sizeof(void*), "an entry is 8 bytes on i686, 16 on x86-64");

constexpr uint8_t OpEndOfBlock = 15;
constexpr uint8_t OpLiteral = 16;
constexpr uint8_t OpLinkBase = 16;  // a link's op is OpLinkBase + the sub-table's width (1..16)
constexpr uint8_t OpInvalid = 99;

constexpr uint32_t MaxCodeLength = 16;
constexpr uint32_t MaxSymbols = 288;
constexpr uint32_t MaxTableLevels = 16;

// Results of HuffmanTable::Build.
constexpr int HuffmanComplete = 0;        // also: every length 0, or one single code of one bit
constexpr int HuffmanIncomplete = 1;      // tables built; unused patterns hold OpInvalid entries
constexpr int HuffmanOverSubscribed = 2;  // nothing allocated, root untouched

struct HuffmanTable {
  // Builds the tables of the code given by lengths[0..n) (each 0..16, 0 = no code), n 1..288.
  // Symbols below plainCount decode to themselves (OpLiteral below 256, else OpEndOfBlock);
  // symbol k >= plainCount gets op = low 8 bits of extras[k - plainCount] and value
  // bases[k - plainCount]. width: in the requested first-level width, out the one used (set
  // before the over-subscription check; 0 for an empty code). root: out, the first-level table,
  // or null when every length is 0.
  //
  // Table blocks are Host::Allocate's zero-filled local blocks. A block that cannot be allocated
  // releases what this build allocated, sets root to null and reports "not enough memory" as
  // a fatal failure (does not return).
  static int Build(const uint16_t* lengths, uint32_t n, uint32_t plainCount, const uint16_t* bases,
                   const uint16_t* extras, HuffmanEntry*& root, uint32_t& width);

  // Frees every block of the chain that starts at root (null: nothing).
  static void Release(HuffmanEntry* root);
};

extern const char NotEnoughMemoryText[];  // "not enough memory"
