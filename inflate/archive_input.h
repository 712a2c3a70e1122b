#pragma once
// ArchiveInput: the one byte source. It delivers bytes one at a time from its buffer, which a
// refill fills from the source plugged in by the reader above (an archive entry's compressed
// data, read in chunks of at most InputChunkSize bytes), or, in memory mode, a block in memory
// whose end is the end of input. A source gets back the context its caller plugged in with it, so that
// whatever it reads from travels with it (as zlib's infback hands its in function a descriptor).
#include <cstdint>

// Every read of an entry's data is a call into the system, so an entry is read in large chunks:
// 64 KiB takes 32 times fewer reads than 2 KiB. sfxbuild verify feeds its decoder in the same
// chunks as the stub.
constexpr uint32_t InputChunkSize = 64 * 1024;
constexpr uint32_t InputBufferSize = InputChunkSize;

struct ArchiveInput {
  uint8_t* Buffer;         // InputBufferSize-byte block from set-up
  int32_t Available;       // bytes not yet delivered, in NextByte's decrement-first form
  const uint8_t* Cursor;   // next byte to deliver
  bool MemoryMode;         // delivering a block in memory: its end is the end of input

  // Outside memory mode: places the next chunk (at most InputChunkSize bytes) at the start of
  // the buffer it is given and returns its length; 0 at the end of input. None: no input.
  uint32_t (*Source)(void* context, uint8_t* buffer);
  void* SourceContext;     // what Source gets as its context
  using SourceFunction = decltype(Source);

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

  // Called when the buffer is used up: the next chunk from Source, its length, 0 at the end.
  uint32_t Refill();

  // The bulk form of NextByte: points run at up to most (above 0) of the next bytes, refilling
  // when none are buffered, and returns how many; 0 at the end of input.
  uint32_t TakeRun(const uint8_t*& run, uint32_t most);

  // Starts a run of chunks from source, called with context, from an empty buffer (outside
  // memory mode).
  void StartSource(SourceFunction source, void* context);
  // Memory mode: deliver exactly these bytes, then the end of input.
  void StartMemory(const uint8_t* block, uint32_t length);
  void EndMemory();

  // Reads count bytes of a name from the archive file and a NUL behind them (read error 1).
  void ReadString(uint32_t count, char* destination);
  // Message 36 with ProgramPath (with parts, the path of the part being read) and " <code>",
  // as a fatal failure.
  [[noreturn]] void ReportReadError(int code);
};

extern ArchiveInput archiveInput;
