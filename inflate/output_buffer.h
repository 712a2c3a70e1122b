#pragma once
// OutputBuffer: the one staging buffer of all decoded output. Pieces of 2048 bytes go to the
// sink (in the stub: CRC, progress, file write and poll), which gets back the context its caller
// plugged in with it; in memory mode the output instead lands contiguously in the caller's
// block, and never past its end.
#include <cstdint>

constexpr uint32_t OutputPieceSize = 2048;
constexpr uint32_t OutputBufferSize = 2068;

struct OutputBuffer {
  uint8_t* Buffer;        // 2068-byte block from set-up; pieces use the first 2048
  uint8_t* WritePos;      // where the next byte goes
  uint32_t Fill;          // bytes in the current piece, 0..2048 (file mode)
  bool MemoryMode;
  uint8_t* MemoryEnd;     // memory mode: one past the caller's block
  bool Overflowed;        // memory mode: output was cut at MemoryEnd

  // File mode: receives each full piece (and nothing in memory mode), with SinkContext.
  void (*Sink)(void* context, const uint8_t* piece, uint32_t count);
  void* SinkContext;
  using SinkFunction = decltype(Sink);

  // File mode from an empty piece: full pieces go to sink, called with context.
  void StartFile(SinkFunction sink, void* context);
  // Takes n bytes: in file mode into pieces, each full one to the sink (a whole piece that lies
  // elsewhere goes to the sink from there, as if it had been copied in first); in memory mode
  // into the caller's block, up to its end. False once memory-mode output has been cut there.
  bool Append(const uint8_t* from, uint32_t n);
  // Called exactly when Fill reaches 2048: the piece to the sink, the buffer empty again.
  void Flush();

  // Memory mode into [block, block + size).
  void StartMemory(uint8_t* block, uint32_t size);
  void EndMemory();
};

extern OutputBuffer outputBuffer;
