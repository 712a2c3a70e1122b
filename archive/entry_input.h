#pragma once
// Where the archive input's chunks come from while an entry's data is read: the archive file,
// never past the entry's compressed size, each chunk decrypted in place when the entry is
// encrypted, continued on the next disk of a spanned set.
#include <cstdint>

struct EntryInput {
  // The archive input's source (ArchiveInput::Source) during an entry: places the next chunk
  // of at most InputChunkSize bytes in buffer, takes its length off extractionRun.DataLeft
  // and returns it; 0 at the end of the entry's data. A short read is read error 2.
  static uint32_t ReadChunk(uint8_t* buffer);
};
