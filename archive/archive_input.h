#pragma once
// ArchiveInput: the one byte source. It delivers the current entry's compressed data (read from
// the archive file in chunks of at most 2048 bytes, never past the entry's compressed size,
// decrypted in place when the entry is encrypted), or, in memory mode, a block in memory.
#include <cstdint>

constexpr uint32_t InputChunkSize = 2048;
constexpr uint32_t InputBufferSize = 2068;

struct ArchiveInput {
  uint8_t* Buffer;         // 2068-byte block from set-up; refills use the first 2048
  int32_t Available;       // bytes not yet delivered, in NextByte's decrement-first form
  const uint8_t* Cursor;   // next byte to deliver
  bool MemoryMode;         // delivering a block in memory: its end is the end of input

  // Stores the next byte zero-extended in cell and returns 8, or returns 0 at the end of input
  // and leaves cell as it was.
  int NextByte(uint16_t& cell) {
    if (Available-- != 0) {
      cell = *Cursor++;
      return 8;
    }
    if (Refill() == 0)
      return 0;
    cell = *Cursor++;
    return 8;
  }

  uint32_t Refill();

  // Memory mode: deliver exactly these bytes, then the end of input.
  void StartMemory(const uint8_t* block, uint32_t length);
  void EndMemory();

  // Reads count bytes of a name from the archive file and a NUL behind them (read error 1).
  void ReadString(uint32_t count, char* destination);
  // Message 36 with ProgramPath and " <code>", as a fatal failure.
  [[noreturn]] void ReportReadError(int code);
};

extern ArchiveInput archiveInput;
