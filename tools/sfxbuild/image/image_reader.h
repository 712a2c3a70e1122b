#pragma once
// Reads a built self-extractor back the way the stub does, for `info` and `verify`: the
// configuration block found by its marker, the header strings, and the local records walked
// one after the other from archiveStart.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip_records.h"
#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/image/config_block.h"

struct ImageConfig {
  uint64_t blockOffset;
  uint32_t storedCrc, archiveStart, headerStart;
  uint32_t endRecordOffset;
  uint64_t totalUncompressed;  // with its high part
  uint32_t optionFlags;
  uint32_t partSize;           // 0: the archive is in the program file alone
  uint16_t completeMark;
  uint32_t entryPointRva;
};

// The block at the first marker in the file; nothing when there is none or it is cut off.
std::optional<ImageConfig> ReadImageConfig(const Bytes& image);

struct WalkedEntry {
  uint64_t offset;      // of the local header's signature
  LocalHeader header;
  std::string name;
  uint64_t dataOffset;
  // The sizes the stub takes: the header's, or the ZIP64 field's where the header marks them.
  uint64_t compressedSize, uncompressedSize;
  bool zip64;           // a ZIP64 field gave them; the descriptor then holds 64-bit sizes
};

struct RecordWalk {
  std::vector<WalkedEntry> entries;
  size_t centralEntries = 0;
  std::string problem;  // empty when the walk reached an end record (or, spanned, the directory)
};

// The stub's walk: local records (name, extra field, compressedSize bytes of data, 16 bytes of
// descriptor when bit 3 is set, 24 behind ZIP64 sizes; a folder's data only when its
// uncompressedSize is 0), central entries; the end record or a ZIP64 end record ends it.
RecordWalk WalkRecords(const Bytes& image, uint64_t archiveStart, bool spanned);
