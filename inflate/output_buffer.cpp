/*
 * Sends decoded output either through 2048-byte pieces in Buffer to the sink that StartFile set,
 * or straight into the caller's block that StartMemory set, where output past the end is dropped
 * and Overflowed stays set until the next StartMemory. Append is the entry point for both modes.
 * Flush empties the piece each time it fills. EndMemory returns to file mode with an empty piece.
 */
#include "inflate/output_buffer.h"

#include <cstring>

OutputBuffer outputBuffer;

void OutputBuffer::StartFile(SinkFunction sink, void* context) {
  Sink = sink;
  SinkContext = context;
  WritePos = Buffer;
  Fill = 0;
}

bool OutputBuffer::Append(const uint8_t* from, uint32_t n) {
  if (MemoryMode) {
    // The caller's block takes the output contiguously, without pieces (their count stays 0).
    const uint32_t room = uint32_t(MemoryEnd - WritePos);
    const uint32_t piece = n < room ? n : room;
    memcpy(WritePos, from, piece);
    WritePos += piece;
    if (piece != n)
      Overflowed = true;
    return !Overflowed;
  }
  while (n != 0) {
    // Passing a whole piece to the sink without copying it is allowed only when Fill is 0, so a
    // partly filled piece is finished and flushed first and the bytes keep their order.
    if (Fill == 0 && n >= OutputPieceSize) {
      if (Sink)
        Sink(SinkContext, from, OutputPieceSize);
      n -= OutputPieceSize;
      from += OutputPieceSize;
      continue;
    }
    uint32_t piece = OutputPieceSize - Fill;
    if (piece > n)
      piece = n;
    memcpy(WritePos, from, piece);
    WritePos += piece;
    Fill += piece;
    if (Fill == OutputPieceSize)
      Flush();
    n -= piece;
    from += piece;
  }
  return true;
}

void OutputBuffer::Flush() {
  if (Sink)
    Sink(SinkContext, Buffer, Fill);
  WritePos = Buffer;
  Fill = 0;
}

void OutputBuffer::StartMemory(uint8_t* block, uint32_t size) {
  WritePos = block;
  Fill = 0;
  MemoryMode = true;
  MemoryEnd = block + size;
  Overflowed = false;
}

void OutputBuffer::EndMemory() {
  MemoryMode = false;
  MemoryEnd = nullptr;
  WritePos = Buffer;
  Fill = 0;
}
