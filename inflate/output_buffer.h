#pragma once
// OutputBuffer: the one staging buffer of all decoded output. Pieces of 2048 bytes go to the
// sink (in the stub: CRC, progress, file write and poll); in memory mode the output instead
// lands contiguously in the caller's block, and never past its end.
#include <cstdint>

constexpr uint32_t OutputPieceSize = 2048;
constexpr uint32_t OutputBufferSize = 2068;

struct OutputBuffer {
  uint8_t* Buffer;        // 2068-byte block from set-up; pieces use the first 2048
  uint8_t* WritePos;      // where the next byte goes
  uint32_t Fill;          // bytes in the current piece, 0..2048
  bool MemoryMode;
  uint8_t* MemoryEnd;     // memory mode: one past the caller's block
  bool Overflowed;        // memory mode: output was cut at MemoryEnd

  // File mode: receives each full piece (and nothing in memory mode).
  void (*Sink)(const uint8_t* piece, uint32_t count);

  // Called exactly when Fill reaches 2048.
  void Flush();
  // File mode, with the buffer empty: a whole piece of 2048 bytes that lies elsewhere goes to
  // the sink from there, as if it had been copied into the buffer and flushed.
  void FlushWhole(const uint8_t* piece);

  // Memory mode into [block, block + size).
  void StartMemory(uint8_t* block, uint32_t size);
  void EndMemory();
};

extern OutputBuffer outputBuffer;
