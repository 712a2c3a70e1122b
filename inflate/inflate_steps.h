#pragma once
// The steps the decoder's files share: the tables of a block of codes, the two ways of decoding
// its codes, and the window's copies.
#include <cstdint>

#include "inflate/huffman_table.h"
#include "inflate/inflater.h"

// The tables of the block being decoded, with their first-level widths (an empty distance code
// has width 0 and only invalid entries: a block with one decodes as long as it sends no length).
// The distance table follows the literal/length table in the block's one run of entries, at a
// fixed offset, so the fast loop reaches both from one register.
struct CodeTables {
  const HuffmanEntry* literals;
  uint32_t literalWidth;
  uint32_t distanceWidth;

  const HuffmanEntry* Distances() const { return literals + LiteralEntries; }
};

// What a code step returns when the block goes on; never a block result.
constexpr int KeepDecoding = -1;

constexpr uint32_t LongestMatch = 258;
constexpr uint32_t LongestDistance = 32768;

// Decodes codes for as long as the input's chunk and the window leave room for a whole code
// and its match, without testing for either at each step; KeepDecoding when that room runs
// out before the end of the block (inflate_fast.cpp).
int DecodeWithRoom(Inflater& z, const CodeTables& tables);

// Decodes one code, and its match, testing the input and the window at each step; returns
// KeepDecoding after a literal or a match (inflate_slow.cpp).
int DecodeOneCode(Inflater& z, const CodeTables& tables);

// The window (window.cpp). Stores one byte at pos; flushes the window when it is full.
int PutByte(Inflater& z, uint32_t& pos, uint8_t byte);
// Copies a match of length bytes from distance back, in pieces that stop where the source or
// the destination meets the window end, flushing a full window (window.cpp).
int CopyMatch(Inflater& z, uint32_t& pos, uint32_t distance, uint32_t length);

// A stored block's bytes after its header, from an input that lies whole in memory, straight
// to the output; the rest of the block, when the input ends inside it, is left to length
// (stored_from_memory.cpp). InflateOk or InflateOutputFull.
struct BitInput;
int StoredFromMemory(Inflater& z, BitInput& in, uint32_t& pos, uint32_t& length);
