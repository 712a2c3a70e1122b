#pragma once
// Where the archive input's chunks come from while an entry's data is read: the archive file,
// never past the entry's data, each chunk decrypted in place when the entry is encrypted,
// continued on the next disk of a spanned set. EntryInput keeps the count of the entry's data
// bytes not yet read; whatever reads them takes them through it.
#include <cstdint>

struct EntryInput {
  uint64_t Remaining;  // bytes of the entry's data not yet read from the archive file

  // An entry whose data (size bytes) starts at the archive file's position.
  void Start(uint64_t size) { Remaining = size; }

  // Reads the encryption header at the start of the data and tests it with the held password;
  // false when no password is held or it does not fit. An entry too short to hold the header,
  // or a short read, is read error 14.
  bool CheckEncryptionHeader();

  // The next chunk of at most InputChunkSize bytes into buffer; its length, 0 at the end of the
  // entry's data. A short read is read error 2.
  uint32_t ReadChunk(uint8_t* buffer);

  // The archive input's source (ArchiveInput::Source) during an entry: ReadChunk of the
  // EntryInput that context points to.
  static uint32_t ChunkSource(void* context, uint8_t* buffer);
};

extern EntryInput entryInput;
