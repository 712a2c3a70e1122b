#include "inflate/output_buffer.h"

OutputBuffer outputBuffer;

void OutputBuffer::Flush() {
  if (MemoryMode) {
    Fill = 0;  // the caller's block takes the output contiguously
    return;
  }
  if (Sink)
    Sink(Buffer, Fill);
  WritePos = Buffer;
  Fill = 0;
}

void OutputBuffer::FlushWhole(const uint8_t* piece) {
  if (Sink)
    Sink(piece, OutputPieceSize);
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
