#pragma once
// The DEFLATE decoder (raw streams, no zlib or gzip wrapper) with its sliding window.
//
// A stream is decoded by Run from the byte source it is given into the output it is given; the
// window's bytes leave only through FlushWindow, into that output, when the window is full and
// at the end of the stream. The decoder reaches its source and output through the pointers Run
// sets, never through a process-wide record.
//
// The decoder is in files by job: the bit input (bit_input.h), the fast loop
// (inflate_fast.cpp), the code-at-a-time path with its checks at every step (inflate_slow.cpp),
// the window and delivery (window.cpp), stored blocks of an input in memory handed straight
// to the output (stored_from_memory.cpp), and the blocks with their headers and tables
// (inflate_blocks.cpp); the instance and the constant tables are in inflater.cpp.
#include <cstdint>

#include "inflate/archive_input.h"
#include "inflate/huffman_table.h"
#include "inflate/output_buffer.h"

// The window is a ring of twice the longest distance (32768): the bytes just ahead of the write
// position are more than 32768 back, delivered and never read again, so a match's copy may run
// past its end over them.
constexpr uint32_t WindowSize = 65536;
constexpr uint32_t WindowBlockSize = WindowSize + 8;  // what set-up allocates; the decoder uses WindowSize

// Results of Inflater::Run and of every block. 1 and 2 are the data faults a stream can carry;
// 3 and 4 are the decoder's own bounds.
constexpr int InflateOk = 0;
constexpr int InflateBadData = 1;          // invalid code, bad stored length, bad header, incomplete code
constexpr int InflateBadCode = 2;          // block type 3, over-subscribed code
constexpr int InflateInputExhausted = 3;   // more fetches past the end of the input than a stream needs
constexpr int InflateOutputFull = 4;       // memory mode: the caller's block is full

// What a table build means for its block: a code that is complete (or empty, or one single
// one-bit code) lets the block go on; an incomplete code is bad data; an over-subscribed one a
// bad code. The one place where HuffmanTable::Build's results become block results.
constexpr int BlockResultOfBuild(int built) {
  return built == HuffmanComplete ? InflateOk : built == HuffmanIncomplete ? InflateBadData : InflateBadCode;
}

// A valid stream needs at most one byte beyond its end (the look-ahead of a table lookup for its
// last end-of-block code, whose bits go unused); one more is allowed, then the stream ends. A
// stream that reaches its end having used bits of such bytes is truncated: it ends with
// InflateInputExhausted too, and its last window is not delivered.
constexpr uint32_t MaxFetchesPastEnd = 2;

// The stub is built for size: a few steps that only speed things up are left out of it.
// TVX_DECODER_AS_IN_STUB builds the decoder natively the way the 32-bit stub has it (without
// those steps, with a 32-bit bit buffer), so that its tests and a benchmark can run that form.
#if defined(__OPTIMIZE_SIZE__) || defined(TVX_DECODER_AS_IN_STUB)
constexpr bool DecoderBuiltForSize = true;
#else
constexpr bool DecoderBuiltForSize = false;
#endif

// First-level table widths, chosen by measurement (tests/bench, callgrind and time): a wider
// table resolves more codes in one lookup but costs more to fill per block. 10 bits for
// literals and lengths measured level with 11 natively (8.1 instructions per byte on text,
// 13.6 on ELF, either way) and a smaller block; the stub takes the same. The fixed code's
// lengths (7 to 9, and 5) fit in one level.
constexpr uint32_t LiteralWidth = 10;
constexpr uint32_t DistanceWidth = 8;
constexpr uint32_t CodeLengthWidth = 7;

// Entries of the one table block of a block of codes: the code-length code's table, then the
// literal/length code's, then the distance code's, each sized for the worst code it can carry.
constexpr uint32_t CodeLengthEntries = TableEntriesBound(19, CodeLengthWidth);
constexpr uint32_t LiteralEntries = TableEntriesBound(288, LiteralWidth);
constexpr uint32_t DistanceEntries = TableEntriesBound(32, DistanceWidth);
constexpr uint32_t TableBlockEntries = CodeLengthEntries + LiteralEntries + DistanceEntries;
static_assert(CodeLengthEntries != 0 && LiteralEntries != 0 && DistanceEntries != 0,
              "every first-level width has a known bound");

extern const uint16_t CodeLengthOrder[19];
extern const uint16_t LengthBase[31];    // literal/length symbols 257..287
extern const uint16_t LengthExtra[31];   // 99 for 286 and 287: they decode as invalid
extern const uint16_t DistanceBase[32];
extern const uint16_t DistanceExtra[32];  // 99 for 30 and 31: they decode as invalid
extern const uint32_t LowBitMask[17];

// The low n bits set, n 0..16: from the table natively; computed in the stub, built for size,
// where the table's 68 bytes of read-only data cost more than the few instructions.
inline uint32_t LowBits(uint32_t n) { return DecoderBuiltForSize ? (1u << n) - 1 : LowBitMask[n]; }

// The bit buffer is one register wide: 32 bits in the stub, 64 natively.
using BitWord = uintptr_t;
constexpr uint32_t BitWordBits = sizeof(BitWord) * 8;

// Input bits are taken when a step needs more than the buffer holds. Where the input's current
// chunk has a word's worth of bytes left, the decoder takes as many whole bytes as fit straight
// from it; near the chunk's end it fetches one byte at a time through the input's NextByte
// into ByteReceiver, which is also how it meets the end of the input. So it only ever takes
// bytes of the input ahead of need, never more than the entry has, and ByteReceiver holds the
// input's last byte whenever the end is met.
struct Inflater {
  ArchiveInput* Input;      // the byte source of the stream being decoded (set by Run)
  OutputBuffer* Output;     // where FlushWindow puts the window's bytes (set by Run)
  BitWord BitBuffer;        // input bits not yet consumed, the next one in bit 0; above BitCount
                            // either 0 or the bits of the bytes that follow
  uint16_t BitCount;        // valid bits in BitBuffer, below BitWordBits
  uint16_t WindowPos;       // next write position, 0..WindowSize - 1
  uint16_t Delivered;       // the window's bytes before this position (this pass) are in Output
  uint8_t* Window;          // WindowBlockSize bytes from set-up (tests set their own)
  uint16_t ByteReceiver;    // the cell NextByte fills for the decoder; never reset
  uint32_t FetchesPastEnd;  // fetches that found the input at its end, this stream

  // Stored bytes that a memory input handed straight to Output, and that the window takes only
  // when something needs it (a block of codes, the end of the stream): they end at WindowPos,
  // oldest first. Only as many are kept as can reach into the last window.
  // (stored_from_memory.cpp; not in the stub, built for size.)
  struct StoredRun {
    const uint8_t* bytes;
    uint32_t length;
  };
  static constexpr uint32_t MaxStoredRuns = 4;
  StoredRun StoredRuns[MaxStoredRuns];
  uint32_t StoredRunCount;

  // The tables of the block being decoded: one block of TableBlockEntries from Host::Allocate,
  // null outside a block of codes. A block releases it on every return; a run that unwinds out
  // of a block (a failure raised by the output sink or the allocator) calls ReleaseTables on
  // its way out.
  HuffmanEntry* Tables;

  // Decodes one whole stream from input into output; InflateOk or the first failing block's
  // result.
  int Run(ArchiveInput& input, OutputBuffer& output);
  // Reads one block header and runs the block; isFinal receives the final-block bit.
  int DecodeBlock(uint32_t& isFinal);
  int StoredBlock();
  int FixedBlock();
  int DynamicBlock();
  // Decodes codes until the end of the block, with the first-level widths the builds returned
  // (the distance table lies LiteralEntries entries after literals). InflateOk at the end of
  // the block.
  int DecodeCodes(const HuffmanEntry* literals, uint32_t literalWidth, uint32_t distanceWidth);
  // Hands the window's bytes from Delivered up to n to Output; a full window (n = WindowSize)
  // starts the next pass at 0. False once memory-mode output has reached the end of the
  // caller's block.
  bool FlushWindow(uint32_t n);
  // Notes a stored run handed to Output that ends at window position end (after the runs
  // kept so far), or copies the kept runs into the window, which end at end.
  void KeepStoredRun(const uint8_t* bytes, uint32_t length, uint32_t end);
  void TakeStoredIntoWindow(uint32_t end);
  // Releases the table block when one is held.
  void ReleaseTables();

 private:
  int FixedTables();
  int DynamicTables();
};

extern Inflater inflater;
